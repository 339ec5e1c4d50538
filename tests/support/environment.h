#pragma once

#include <QString>
#include <QTemporaryDir>

namespace tarnwick::test {

// The source tree's root, for shipped assets; fixture() is a file under tests/fixtures.
QString source_dir();
QString fixture(const QString& relative);

// Points HOME (and so the data directory) at a fresh temporary folder for as long as it
// lives, and restores the old value afterwards. The secret store's entries move to a
// service of their own for the same time, so tests running side by side never share them.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    QByteArray old_home_;
    QString old_secret_service_;
};

// True when neither group nor others may read, write or run the file, and the owner may
// read and write it.
bool owner_only(const QString& path);

// Whether the platform's secret store takes a write, probed under the current service.
// Tests that need the real store skip, saying why, in a session without one.
bool secret_service_available();

#define TW_REQUIRE_SECRET_SERVICE()                                                                \
    do {                                                                                           \
        if (!::tarnwick::test::secret_service_available())                                         \
            QSKIP("no secret service in this session (tools/run_tests.sh starts one)");            \
    } while (false)

} // namespace tarnwick::test
