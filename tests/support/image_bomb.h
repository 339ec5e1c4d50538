#pragma once

#include <QByteArray>
#include <QSize>

namespace tarnwick::test {

// A PNG whose header claims `size` (8-bit RGB) while its data holds only the first rows,
// all black, about `data_bytes` of them compressed: a small file that asks a careless
// reader for width x height x 4 bytes.
QByteArray png_claiming(QSize size, int data_bytes = 15000);

} // namespace tarnwick::test
