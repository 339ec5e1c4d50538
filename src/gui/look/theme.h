#pragma once

#include "core/review/move_label.h"

#include <QColor>
#include <QHash>
#include <QPalette>
#include <QString>
#include <array>
#include <string_view>

class QApplication;

namespace tarnwick::gui {

inline constexpr const char* LIGHT = "light";
inline constexpr const char* DARK = "dark";

// "dark" stays dark; every other name, unknown ones included, is light.
QString normalize_theme(const QString& theme);
bool is_dark(const QString& theme);

// One colour token: its name and its style-sheet expression in each theme. Expressions are
// "#rrggbb", "rgba(r, g, b, a)" with a on 0..1, or (window_bg only) a qlineargradient.
struct ThemeToken {
    std::string_view name;
    std::string_view light;
    std::string_view dark;
};

// Both themes in one table, so they cannot have different keys.
inline constexpr std::array<ThemeToken, 40> THEME_TOKENS{{
    {"window_bg",
     "qlineargradient(x1:0, y1:0, x2:0.9, y2:1, stop:0 #f7f8fa, stop:0.45 #eef0f4, stop:1 #e3e7ec)",
     "qlineargradient(x1:0, y1:0, x2:0.9, y2:1, stop:0 #17191d, stop:0.5 #1d2025, stop:1 #131519)"},
    {"bg", "#f2f4f7", "#191c20"},
    {"overlay_bg", "rgba(252, 253, 254, 0.97)", "rgba(34, 37, 43, 0.97)"},
    {"surface", "rgba(255, 255, 255, 0.72)", "rgba(255, 255, 255, 0.07)"},
    {"surface_alt", "rgba(255, 255, 255, 0.42)", "rgba(255, 255, 255, 0.045)"},
    {"border", "rgba(16, 20, 26, 0.10)", "rgba(255, 255, 255, 0.12)"},
    {"border_strong", "rgba(16, 20, 26, 0.20)", "rgba(255, 255, 255, 0.22)"},
    {"text", "#1b1e23", "#e7e9ec"},
    {"text_muted", "#5c636c", "#9aa1aa"},
    {"text_disabled", "#a2a7ad", "#6f757d"},
    {"accent", "#26292f", "#e9ebee"},
    {"accent_hover", "#363b42", "#f6f7f8"},
    {"accent_pressed", "#16181c", "#cdd1d6"},
    {"accent_text", "#ffffff", "#17191d"},
    {"accent_soft", "rgba(16, 20, 26, 0.08)", "rgba(255, 255, 255, 0.12)"},
    {"accent_off_bg", "rgba(16, 20, 26, 0.14)", "rgba(255, 255, 255, 0.10)"},
    {"accent_off_text", "#8b9199", "#7c828a"},
    {"hover", "rgba(16, 20, 26, 0.06)", "rgba(255, 255, 255, 0.08)"},
    {"pressed", "rgba(16, 20, 26, 0.12)", "rgba(255, 255, 255, 0.14)"},
    {"input_bg", "rgba(255, 255, 255, 0.78)", "rgba(255, 255, 255, 0.06)"},
    {"selection_bg", "rgba(16, 20, 26, 0.12)", "rgba(255, 255, 255, 0.18)"},
    {"selection_text", "#1b1e23", "#f2f3f5"},
    {"scroll_handle", "rgba(16, 20, 26, 0.22)", "rgba(255, 255, 255, 0.18)"},
    {"scroll_handle_hover", "rgba(16, 20, 26, 0.34)", "rgba(255, 255, 255, 0.30)"},
    {"danger", "#b04a42", "#e0776e"},
    {"danger_hover", "#973d36", "#ea8b83"},
    {"danger_soft", "rgba(176, 74, 66, 0.12)", "rgba(224, 119, 110, 0.14)"},
    {"menu_bg", "rgba(252, 253, 254, 0.97)", "rgba(34, 37, 43, 0.97)"},
    {"menu_sel_bg", "rgba(16, 20, 26, 0.09)", "rgba(255, 255, 255, 0.12)"},
    {"menu_sel_text", "#1b1e23", "#f2f3f5"},
    {"rail_bg", "rgba(255, 255, 255, 0.45)", "rgba(20, 22, 26, 0.50)"},
    {"rail_border", "rgba(16, 20, 26, 0.08)", "rgba(255, 255, 255, 0.08)"},
    {"rail_text", "#4d545d", "#b9bfc7"},
    {"rail_hover", "rgba(16, 20, 26, 0.06)", "rgba(255, 255, 255, 0.08)"},
    {"rail_checked_bg", "rgba(16, 20, 26, 0.09)", "rgba(255, 255, 255, 0.14)"},
    {"rail_checked_text", "#1b1e23", "#f2f3f5"},
    {"editbar_btn_bg", "rgba(255, 255, 255, 0.9)", "rgba(233, 235, 238, 0.92)"},
    {"editbar_btn_border", "rgba(16, 20, 26, 0.16)", "rgba(255, 255, 255, 0.24)"},
    {"editbar_btn_hover", "#ffffff", "#f4f6f8"},
    {"editbar_btn_checked", "rgba(16, 20, 26, 0.18)", "rgba(16, 20, 26, 0.35)"},
}};

// The token's expression in the theme, or an empty string for an unknown token.
QString theme_token(const QString& theme, const QString& token);
// The token as a colour, for painting ("#rrggbb" and "rgba(...)"); invalid for a gradient
// or an unknown token.
QColor token_color(const QString& theme, const QString& token);
// Reads "#rrggbb" or "rgba(r, g, b, a)" (alpha 0..1); invalid for anything else.
QColor parse_css_color(QStringView expression);

// Sets the Fusion style, then the theme's palette, then its style sheet; nothing else.
// Widgets that paint or tint for themselves are told by their owners.
void apply_theme(QApplication& app, const QString& theme);
QPalette theme_palette(const QString& theme);

// The theme's "danger" token ("#rrggbb"): the tint of destructive-action icons.
QString danger_color(const QString& theme);
// The theme's "text_muted" token ("#rrggbb"), for de-emphasised painted text.
QString muted_color(const QString& theme);

// Bubbles and notices of the chat page.
struct ChatColors {
    QColor user_bg;
    QColor user_fg;
    QColor ai_bg;
    QColor ai_fg;
    QColor notice;
    QColor error;
};
const ChatColors& chat_colors(const QString& theme);

// The washes of the move list: the shown move and the move under the pointer.
struct MoveRowColors {
    QColor current;
    QColor hover;
};
const MoveRowColors& move_row_colors(const QString& theme);

struct LabelEntry {
    review::MoveLabel label;
    std::string_view value;
};

// Review-label colours, the same in both themes.
inline constexpr std::array<LabelEntry, 12> MOVE_LABEL_COLORS{{
    {review::MoveLabel::brilliant, "#26c2a3"},
    {review::MoveLabel::great, "#5c8bb0"},
    {review::MoveLabel::best, "#81b64c"},
    {review::MoveLabel::excellent, "#81b64c"},
    {review::MoveLabel::good, "#95b776"},
    {review::MoveLabel::book, "#a88865"},
    {review::MoveLabel::forced, "#9aa7b0"},
    {review::MoveLabel::only_move, "#9aa7b0"},
    {review::MoveLabel::inaccuracy, "#f7c631"},
    {review::MoveLabel::mistake, "#ffa459"},
    {review::MoveLabel::miss, "#ee6b55"},
    {review::MoveLabel::blunder, "#ca3431"},
}};

// Review-label marks: icon names under the icon folder.
inline constexpr std::array<LabelEntry, 12> MOVE_LABEL_ICONS{{
    {review::MoveLabel::brilliant, "review_brilliant"},
    {review::MoveLabel::great, "review_great"},
    {review::MoveLabel::best, "review_best"},
    {review::MoveLabel::excellent, "review_excellent"},
    {review::MoveLabel::good, "review_good"},
    {review::MoveLabel::book, "book"},
    {review::MoveLabel::forced, "review_forced"},
    {review::MoveLabel::only_move, "review_only_move"},
    {review::MoveLabel::inaccuracy, "review_inaccuracy"},
    {review::MoveLabel::mistake, "review_mistake"},
    {review::MoveLabel::miss, "review_miss"},
    {review::MoveLabel::blunder, "review_blunder"},
}};

// Lookups in the two tables above.
QColor move_label_color(review::MoveLabel label);
QString move_label_icon(review::MoveLabel label);

// The finished style sheet of the theme (light for unknown names), built once per process.
const QString& stylesheet(const QString& theme);

// The single template both sheets come from: "$name" stands for a token or a path.
const QString& stylesheet_template();
// What the template's placeholders take in the theme: every token, plus "icon_check",
// "icon_chevron_down", "icon_chevron_up" and "icon_chevron_right" as absolute paths with forward
// slashes.
QHash<QString, QString> stylesheet_values(const QString& theme);
// `text` with every "$name" replaced from `values`; a name without a value is kept as it is.
QString fill_stylesheet(const QString& text, const QHash<QString, QString>& values);

} // namespace tarnwick::gui
