#pragma once

#include <QString>

namespace tarnwick::test {

// The source tree's root, for shipped assets; fixture() is a file under tests/fixtures.
QString source_dir();
QString fixture(const QString& relative);

} // namespace tarnwick::test
