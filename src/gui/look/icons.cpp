/*
 * Draws the SVG icons in the colours of a theme and hands them out as cached icons and pixmaps.
 * The public icon functions build a key from their arguments and go through cached, which on a
 * miss calls tinted_icon; that renders one image per scale and mode with render_image, using the
 * parsed file kept by renderer. The caches are plain static tables without a lock, so these
 * functions belong on the GUI thread, where QPixmap has to be used anyway. A file that cannot be
 * drawn yields an empty result.
 */
#include "gui/look/icons.h"

#include "app/resources.h"
#include "gui/look/theme.h"

#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cmath>
#include <functional>
#include <memory>

namespace tarnwick::gui {

namespace {

// One renderer per icon file for the life of the process; a file that is missing or does
// not parse is remembered as null, so it is not read again.
QSvgRenderer* renderer(const QString& name) {
    // A QSvgRenderer cannot be copied into the table, so a shared pointer holds it. Entries are
    // not removed, which keeps the returned raw pointer valid when the table grows.
    static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    auto found = renderers.constFind(name);
    if (found == renderers.constEnd()) {
        std::shared_ptr<QSvgRenderer> loaded;
        const QString path = icon_path(name);
        if (QFileInfo(path).isFile()) {
            loaded = std::make_shared<QSvgRenderer>(path);
            if (!loaded->isValid()) {
                loaded.reset();
            }
        }
        found = renderers.insert(name, loaded);
    }
    return found->get();
}

QImage render_image(const QString& name, int pixels, const std::optional<QColor>& tint) {
    QSvgRenderer* svg = renderer(name);
    if (svg == nullptr) {
        return {};
    }
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined memory. The background must be fully transparent, because the
    // tint below colours whatever has any alpha.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The drawing is fitted to the full square, so one that is not square gets stretched.
    svg->render(&painter, QRectF(0, 0, pixels, pixels));
    if (tint) {
        // Every drawn pixel keeps its coverage and takes the tint's colour.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), *tint);
    }
    painter.end();
    return image;
}

QString colour_key(const QColor& colour) {
    // The alpha is part of the name, so two colours differing only in opacity get separate cache
    // entries.
    return colour.name(QColor::HexArgb);
}

// Images of `name` at every scale, one per mode that has a tint.
QIcon tinted_icon(const QString& name, int size,
                  std::initializer_list<std::pair<QIcon::Mode, QColor>> modes) {
    QIcon icon;
    for (double scale : ICON_SCALES) {
        // An icon of size 18 at a scale of 1.5 is drawn at 27 pixels. The lower limit of 1 keeps a
        // tiny size from producing a null image.
        const int pixels = std::max(1, int(std::lround(size * scale)));
        for (const auto& [mode, tint] : modes) {
            QImage image = render_image(name, pixels, tint);
            if (image.isNull()) {
                continue;
            }
            // The ratio makes 36 pixels at scale 2 count as 18 logical ones. It is set before the
            // conversion, which carries it over to the pixmap.
            image.setDevicePixelRatio(scale);
            icon.addPixmap(QPixmap::fromImage(std::move(image)), mode);
        }
    }
    return icon;
}

// make runs only on a miss, so the key must name everything the icon depends on; a value left out
// would return another caller's icon. An empty icon is kept too and is not tried again.
QIcon cached(const QString& key, const std::function<QIcon()>& make) {
    static QHash<QString, QIcon> icons;
    auto found = icons.constFind(key);
    if (found == icons.constEnd()) {
        found = icons.insert(key, make());
    }
    return *found;
}

} // namespace

QString icon_dir() {
    return resource_path("assets", "icons");
}

QString icon_path(const QString& name) {
    return resource_path("assets", "icons", name + QStringLiteral(".svg"));
}

IconTints nav_colors(const QString& theme) {
    if (is_dark(theme)) {
        return {QColor("#d3d7db"), QColor("#ffffff"), QColor("#5f646a")};
    }
    return {QColor("#2a2e33"), QColor("#000000"), QColor("#b7bbbf")};
}

IconTints on_accent_colors(const QString& theme) {
    if (is_dark(theme)) {
        return {QColor("#1b1e22"), QColor("#111316"), QColor("#8f9399")};
    }
    // Disabled takes the disabled accent button's text colour; a paler grey would vanish on
    // that button's pale fill.
    return {QColor("#ffffff"), QColor("#ffffff"), QColor("#8b9199")};
}

QColor rail_color(const QString& theme) {
    return is_dark(theme) ? QColor("#b6bac1") : QColor("#4b4f57");
}

// Only the parsed file is cached here; each call draws the pixels anew.
QPixmap render_icon(const QString& name, int pixels, const std::optional<QColor>& tint) {
    QImage image = render_image(name, pixels, tint);
    return image.isNull() ? QPixmap() : QPixmap::fromImage(std::move(image));
}

QIcon nav_icon(const QString& theme, const QString& name, int size) {
    // The theme is normalized for the key, so spellings that mean the same theme share one icon.
    const QString key = QStringLiteral("nav|%1|%2|%3").arg(normalize_theme(theme), name).arg(size);
    return cached(key, [&] {
        const IconTints tints = nav_colors(theme);
        return tinted_icon(name, size,
                           {{QIcon::Normal, tints.normal}, {QIcon::Disabled, tints.disabled}});
    });
}

QIcon action_icon(const QString& theme, const QString& name, const ActionIconOptions& options) {
    // The last part is empty without a colour of its own, which keeps such an icon apart from
    // those with a chosen colour.
    const QString key = QStringLiteral("action|%1|%2|%3|%4|%5")
                            .arg(normalize_theme(theme), name)
                            .arg(options.size)
                            .arg(options.on_accent ? 1 : 0)
                            .arg(options.color ? colour_key(*options.color) : QString());
    return cached(key, [&] {
        IconTints tints = options.on_accent ? on_accent_colors(theme) : nav_colors(theme);
        if (options.color) {
            // A chosen colour replaces the accent tints as well, but the disabled state keeps the
            // theme's grey so that it still looks disabled.
            tints = {*options.color, *options.color, nav_colors(theme).disabled};
        }
        return tinted_icon(name, options.size,
                           {{QIcon::Normal, tints.normal},
                            {QIcon::Active, tints.active},
                            {QIcon::Disabled, tints.disabled}});
    });
}

QIcon rail_icon(const QString& theme, const QString& name, int size) {
    const QString key = QStringLiteral("rail|%1|%2|%3").arg(normalize_theme(theme), name).arg(size);
    return cached(key, [&] {
        // Only the normal mode gets an image; QIcon derives the other modes from it.
        return tinted_icon(name, size, {{QIcon::Normal, rail_color(theme)}});
    });
}

std::optional<QPixmap> app_logo(int pixels) {
    static QHash<int, QPixmap> logos;
    auto found = logos.constFind(pixels);
    if (found == logos.constEnd()) {
        // A failed drawing is stored as a null pixmap, so later calls return nullopt without
        // trying again.
        found = logos.insert(pixels, render_icon(QStringLiteral("app_icon"), pixels));
    }
    if (found->isNull()) {
        return std::nullopt;
    }
    return *found;
}

QIcon app_icon() {
    static const QIcon icon = [] {
        QIcon mark;
        for (int size : APP_ICON_SIZES) {
            const QPixmap image = render_icon(QStringLiteral("app_icon"), size);
            if (!image.isNull()) {
                mark.addPixmap(image);
            }
        }
        if (!mark.isNull()) {
            return mark;
        }
        const QIcon file(resource_path("assets", "app.ico"));
        // A QIcon made from a path is not null even when the file is missing, so the sizes it
        // offers are checked instead.
        return file.availableSizes().isEmpty() ? QIcon() : file;
    }();
    return icon;
}

} // namespace tarnwick::gui
