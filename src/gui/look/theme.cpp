/*
 * Turns the theme name and the token table into the colours the interface uses. theme_token()
 * finds a token's text, parse_css_color() makes a QColor of it, and theme_palette() fills a
 * palette from the results. apply_theme() puts style, palette and style sheet in place together.
 * Any name other than the dark theme's counts as light throughout.
 */
#include "gui/look/theme.h"

#include <QApplication>
#include <QStyleFactory>

namespace tarnwick::gui {

namespace {

QString text_of(std::string_view view) {
    return QString::fromUtf8(view.data(), qsizetype(view.size()));
}

QColor rgba(int r, int g, int b, double alpha) {
    QColor colour(r, g, b);
    colour.setAlphaF(float(alpha));
    return colour;
}

// A linear search, fine for twelve entries; a label without an entry gives an empty string.
QString lookup(const std::array<LabelEntry, 12>& table, review::MoveLabel label) {
    for (const LabelEntry& entry : table) {
        if (entry.label == label) {
            return text_of(entry.value);
        }
    }
    return {};
}

} // namespace

QString normalize_theme(const QString& theme) {
    return theme == DARK ? QString(DARK) : QString(LIGHT);
}

bool is_dark(const QString& theme) {
    return theme == DARK;
}

QString theme_token(const QString& theme, const QString& token) {
    const bool dark = is_dark(theme);
    for (const ThemeToken& entry : THEME_TOKENS) {
        if (text_of(entry.name) == token) {
            return text_of(dark ? entry.dark : entry.light);
        }
    }
    return {};
}

// Accepts two spellings, "#rrggbb" and "rgba(r, g, b, a)" with channels 0 to 255 and alpha 0 to 1.
// Anything else gives an invalid QColor, including the empty text of an unknown token.
QColor parse_css_color(QStringView expression) {
    const QStringView text = expression.trimmed();
    if (text.startsWith(u'#')) {
        QColor colour = QColor::fromString(text);
        // QColor also reads shorter and longer hex forms; the length test refuses them, so "#fff"
        // is invalid here.
        return text.size() == 7 ? colour : QColor();
    }
    if (!text.startsWith(u"rgba(") || !text.endsWith(u')')) {
        return {};
    }
    // Cuts off the five characters of "rgba(" and the closing bracket: "rgba(16, 20, 26, 0.5)" has
    // 21 characters, so mid(5, 15) leaves "16, 20, 26, 0.5".
    const QList<QStringView> parts = text.mid(5, text.size() - 6).split(u',');
    if (parts.size() != 4) {
        return {};
    }
    int channels[3];
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        channels[i] = parts[i].trimmed().toInt(&ok);
        if (!ok || channels[i] < 0 || channels[i] > 255) {
            return {};
        }
    }
    bool ok = false;
    const double alpha = parts[3].trimmed().toDouble(&ok);
    if (!ok || alpha < 0.0 || alpha > 1.0) {
        return {};
    }
    return rgba(channels[0], channels[1], channels[2], alpha);
}

QColor token_color(const QString& theme, const QString& token) {
    return parse_css_color(theme_token(theme, token));
}

QPalette theme_palette(const QString& theme) {
    const auto colour = [&](const char* token) { return token_color(theme, token); };
    const QColor bg = colour("bg");
    const QColor text = colour("text");
    QPalette palette;
    for (QPalette::ColorRole role :
         {QPalette::Window, QPalette::Base, QPalette::Button, QPalette::ToolTipBase}) {
        palette.setColor(role, bg);
    }
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                                     QPalette::BrightText, QPalette::ToolTipText, QPalette::Link}) {
        palette.setColor(role, text);
    }
    palette.setColor(QPalette::AlternateBase, bg.lighter(106));
    palette.setColor(QPalette::Highlight, colour("accent"));
    palette.setColor(QPalette::HighlightedText, colour("accent_text"));
    palette.setColor(QPalette::PlaceholderText, colour("text_muted"));
    // The calls above without a group set the colour for every group, so the disabled colours must
    // come after them or they would be overwritten.
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, colour("text_disabled"));
    }
    palette.setColor(QPalette::Disabled, QPalette::Highlight, colour("border"));
    palette.setColor(QPalette::Disabled, QPalette::HighlightedText, colour("text_muted"));
    return palette;
}

void apply_theme(QApplication& app, const QString& theme) {
    const QString name = normalize_theme(theme);
    // Fusion draws its controls from the palette, so they follow the theme on every platform. The
    // application takes ownership of the style object.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(theme_palette(name));
    app.setStyleSheet(stylesheet(name));
}

QString danger_color(const QString& theme) {
    return theme_token(theme, QStringLiteral("danger"));
}

QString muted_color(const QString& theme) {
    return theme_token(theme, QStringLiteral("text_muted"));
}

const ChatColors& chat_colors(const QString& theme) {
    static const ChatColors light{
        QColor("#22262b"), QColor("#ffffff"), rgba(255, 255, 255, 0.66),
        QColor("#1b1e23"), QColor("#5c636c"), QColor("#b04a42"),
    };
    static const ChatColors dark{
        rgba(255, 255, 255, 0.16), QColor("#f2f3f5"), rgba(255, 255, 255, 0.07),
        QColor("#e7e9ec"),         QColor("#9aa1aa"), QColor("#e0776e"),
    };
    return is_dark(theme) ? dark : light;
}

const MoveRowColors& move_row_colors(const QString& theme) {
    // The fourth number is an alpha out of 255, unlike the 0 to 1 that rgba() takes: 30 is about
    // 12% opaque.
    static const MoveRowColors light{QColor(16, 20, 26, 30), QColor(16, 20, 26, 14)};
    static const MoveRowColors dark{QColor(255, 255, 255, 38), QColor(255, 255, 255, 18)};
    return is_dark(theme) ? dark : light;
}

// A label missing from the table gives an invalid colour.
QColor move_label_color(review::MoveLabel label) {
    return QColor::fromString(lookup(MOVE_LABEL_COLORS, label));
}

QString move_label_icon(review::MoveLabel label) {
    return lookup(MOVE_LABEL_ICONS, label);
}

} // namespace tarnwick::gui
