#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <array>
#include <optional>

namespace tarnwick::gui {

// Every tinted icon carries an image at each of these device-pixel scales.
inline constexpr std::array<double, 2> ICON_SCALES{1.0, 2.0};
inline constexpr std::array<int, 9> APP_ICON_SIZES{16, 20, 24, 32, 40, 48, 64, 128, 256};

// The folder of the icon SVGs under the resource root; icon `name` is `name`.svg there.
QString icon_dir();
QString icon_path(const QString& name);

// Tints of one icon per mode.
struct IconTints {
    QColor normal;
    QColor active;
    QColor disabled;
};
// For plain buttons and the board's navigation.
IconTints nav_colors(const QString& theme);
// For buttons filled with the accent colour, where the plain tint would vanish.
IconTints on_accent_colors(const QString& theme);
// The module rail's single tint.
QColor rail_color(const QString& theme);

// The board's navigation buttons: Normal and Disabled images, no Active one, so hovering
// leaves the colour alone.
QIcon nav_icon(const QString& theme, const QString& name, int size = 16);

struct ActionIconOptions {
    int size = 16;
    bool on_accent = false;                     // drawn for a button filled with the accent colour
    std::optional<QColor> color = std::nullopt; // wins over on_accent for Normal and Active
};
// Ordinary buttons: Normal, Active and Disabled images.
QIcon action_icon(const QString& theme, const QString& name, const ActionIconOptions& options = {});

// The module rail's buttons: Normal only.
QIcon rail_icon(const QString& theme, const QString& name, int size = 20);

// The application mark, untinted, `pixels` square; absent when the file is missing or bad.
std::optional<QPixmap> app_logo(int pixels);
// The window icon: the mark at every APP_ICON_SIZES, else assets/app.ico, else empty.
QIcon app_icon();

// One image of icon `name`, `pixels` square, tinted when `tint` is given; a null image
// when the icon's file is missing or does not parse.
QPixmap render_icon(const QString& name, int pixels, const std::optional<QColor>& tint = {});

} // namespace tarnwick::gui
