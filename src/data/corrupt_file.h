#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace tarnwick {

// Keeps an unreadable file as "<name>.corrupt-<timestamp>" beside it, so that the next
// save does not destroy what the player may still recover by hand. The copy is the owner's
// alone, and the text value of every key in `secret_keys` is blanked in it first: an old
// settings file may hold a key in plain text, and a copy kept for repair must not. Returns
// the error text when keeping it aside fails; the caller must then not overwrite the file.
std::optional<QString> move_aside_corrupt(const QString& path, const QStringList& secret_keys = {});

// `text` with the value of every `"key": "..."` among `keys` emptied, found by the text
// alone since the file may not parse; a value cut off by the file's end is blanked up to
// its line's end.
QByteArray blank_secret_values(const QByteArray& text, const QStringList& keys);

} // namespace tarnwick
