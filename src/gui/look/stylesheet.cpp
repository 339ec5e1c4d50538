/*
 * Builds the application's Qt style sheet for the light or the dark theme out of one template with
 * "$name" placeholders. stylesheet_values() gathers the replacement texts for a theme: colours
 * from THEME_TOKENS and the paths of a few icon files. fill_stylesheet() then scans the template
 * once and swaps the names for those texts. stylesheet() runs both steps for both themes on its
 * first call and hands out the stored results from then on. A new placeholder in the template
 * needs a value of exactly the same name, or it stays in the sheet as written.
 */
#include "app/resources.h"
#include "gui/look/theme.h"

namespace tarnwick::gui {

namespace {

// Every rule exists once; the two themes differ only in the values put in for "$name".
// Plain widget kinds first, then the rules pages select by object name or property, so
// that where specificity ties the named rule comes later and wins.
constexpr const char* TEMPLATE = R"QSS(
* {
    background: transparent;
    color: $text;
}
QMainWindow, QDialog {
    background: $window_bg;
}
QLabel {
    background: transparent;
}
QToolTip {
    background: $overlay_bg;
    color: $text;
    border: 1px solid $border;
    border-radius: 6px;
    padding: 4px 8px;
}

QMenuBar {
    background: transparent;
    color: $text;
}
QMenuBar::item {
    background: transparent;
    padding: 5px 12px;
    border-radius: 6px;
    margin: 2px;
}
QMenuBar::item:selected {
    background: $hover;
}
QMenu {
    background: $menu_bg;
    color: $text;
    border: 1px solid $border;
    border-radius: 8px;
    padding: 6px;
}
QMenu::item {
    padding: 6px 24px 6px 12px;
    border-radius: 6px;
}
QMenu::item:selected {
    background: $menu_sel_bg;
    color: $menu_sel_text;
}
QMenu::item:disabled {
    color: $text_disabled;
}
QMenu::separator {
    height: 1px;
    background: $border;
    margin: 5px 8px;
}

QPushButton {
    background: $surface;
    color: $text;
    border: 1px solid $border_strong;
    border-radius: 6px;
    padding: 6px 14px;
    min-height: 18px;
}
QPushButton:hover {
    background: $hover;
}
QPushButton:pressed {
    background: $pressed;
}
QPushButton:disabled {
    background: $surface_alt;
    color: $text_disabled;
    border-color: $border;
}
QPushButton:focus {
    border-color: $accent;
    outline: none;
}

QLineEdit, QPlainTextEdit, QTextEdit, QTextBrowser, QSpinBox, QComboBox {
    background: $input_bg;
    color: $text;
    border: 1px solid $border;
    border-radius: 6px;
    padding: 5px 8px;
    selection-background-color: $selection_bg;
    selection-color: $selection_text;
}
QPlainTextEdit, QTextEdit, QTextBrowser {
    padding: 8px;
}
QLineEdit:focus, QPlainTextEdit:focus, QTextBrowser:focus, QComboBox:focus {
    border-color: $accent;
}
QLineEdit:disabled, QPlainTextEdit:disabled, QComboBox:disabled {
    background: $surface_alt;
    color: $text_disabled;
}

QComboBox {
    padding: 5px 10px;
}
QSpinBox {
    padding-right: 22px;
}
QSpinBox::up-button, QSpinBox::down-button {
    subcontrol-origin: border;
    width: 20px;
    border: none;
    background: transparent;
}
QSpinBox::up-button {
    subcontrol-position: top right;
}
QSpinBox::down-button {
    subcontrol-position: bottom right;
}
QSpinBox::up-arrow {
    image: url("$icon_chevron_up");
    width: 10px;
    height: 10px;
}
QSpinBox::down-arrow {
    image: url("$icon_chevron_down");
    width: 10px;
    height: 10px;
}
QComboBox::drop-down {
    width: 24px;
    border: none;
    background: transparent;
}
QComboBox::down-arrow {
    image: url("$icon_chevron_down");
    width: 12px;
    height: 12px;
}
QComboBox QAbstractItemView {
    background: $menu_bg;
    color: $text;
    border: 1px solid $border;
    border-radius: 8px;
    padding: 4px;
    selection-background-color: $menu_sel_bg;
    selection-color: $menu_sel_text;
    outline: none;
}
QComboBox QAbstractItemView::item {
    min-height: 22px;
    padding: 4px 8px;
    border-radius: 4px;
}
QComboBox QAbstractItemView::item:hover {
    background: $hover;
}
QComboBox QAbstractItemView::item:selected {
    background: $menu_sel_bg;
    color: $menu_sel_text;
}

QCheckBox {
    background: transparent;
    spacing: 6px;
}
QCheckBox::indicator {
    width: 16px;
    height: 16px;
    border: 1px solid $border_strong;
    border-radius: 4px;
    background: $input_bg;
}
QCheckBox::indicator:hover {
    border-color: $accent;
}
QCheckBox::indicator:checked {
    background: $accent;
    border-color: $accent;
    image: url("$icon_check");
}
QCheckBox::indicator:disabled {
    background: $surface_alt;
    border-color: $border;
}

QTableView {
    background: $surface;
    alternate-background-color: $surface_alt;
    border: 1px solid $border;
    border-radius: 8px;
    gridline-color: $border;
    selection-background-color: $selection_bg;
    selection-color: $selection_text;
}
QTableView::item {
    padding: 4px 6px;
}
QHeaderView::section {
    background: $surface_alt;
    color: $text_muted;
    border: none;
    border-bottom: 1px solid $border;
    padding: 6px 8px;
}
QTableCornerButton::section {
    background: $surface_alt;
    border: none;
}

/* Plain list views include the completion pop-ups of name fields (the file dialog's among
   them), which are windows of their own: without a background of their own they show
   whatever lies beneath. The list widgets below restyle themselves. */
QListView {
    background: $menu_bg;
    color: $text;
    selection-background-color: $menu_sel_bg;
    selection-color: $menu_sel_text;
}

QListWidget {
    background: $surface;
    border: 1px solid $border;
    border-radius: 8px;
    padding: 4px;
    outline: none;
}
QListWidget::item {
    padding: 6px 8px;
    border-radius: 6px;
}
QListWidget::item:hover {
    background: $hover;
}
QListWidget::item:selected {
    background: $accent_soft;
    color: $text;
}

QTreeView {
    background: $surface;
    border: 1px solid $border;
    border-radius: 10px;
    padding: 4px;
    outline: none;
}
QTreeView::item {
    padding: 6px 4px;
    border-radius: 6px;
}
QTreeView::item:hover {
    background: $hover;
}
QTreeView::item:selected {
    background: $accent_soft;
    color: $text;
    border-radius: 0px;
}
/* The selection is painted under the indentation too; square corners make it one band. */
QTreeView::branch {
    background: transparent;
}
/* Styling the branch drops the platform's arrows, so a family draws its own. */
QTreeView::branch:has-children:closed {
    image: url("$icon_chevron_right");
}
QTreeView::branch:has-children:open {
    image: url("$icon_chevron_down");
}

QTabWidget::pane {
    background: transparent;
    border: 1px solid $border;
    border-radius: 8px;
}
QTabBar {
    background: transparent;
}
QTabBar::tab {
    background: transparent;
    color: $text_muted;
    padding: 6px 14px;
    margin-right: 4px;
    border: 1px solid transparent;
    border-radius: 6px;
}
QTabBar::tab:hover {
    background: $hover;
    color: $text;
}
QTabBar::tab:selected {
    background: $accent_soft;
    color: $text;
    font-weight: 600;
}

QProgressBar {
    background: $surface_alt;
    border: 1px solid $border;
    border-radius: 5px;
    min-height: 8px;
    max-height: 8px;
    text-align: center;
}
QProgressBar::chunk {
    background: $accent;
    border-radius: 4px;
}

QScrollBar:vertical {
    background: transparent;
    width: 10px;
    margin: 2px;
}
QScrollBar:horizontal {
    background: transparent;
    height: 10px;
    margin: 2px;
}
QScrollBar::handle {
    background: $scroll_handle;
    border-radius: 5px;
}
QScrollBar::handle:vertical {
    min-height: 28px;
}
QScrollBar::handle:horizontal {
    min-width: 28px;
}
QScrollBar::handle:hover {
    background: $scroll_handle_hover;
}
QScrollBar::add-line, QScrollBar::sub-line {
    width: 0px;
    height: 0px;
    border: none;
    background: transparent;
}
QScrollBar::add-page, QScrollBar::sub-page {
    background: transparent;
}

QSlider::groove:horizontal {
    height: 4px;
    background: $border_strong;
    border-radius: 2px;
}
QSlider::sub-page:horizontal {
    background: $accent;
    border-radius: 2px;
}
QSlider::handle:horizontal {
    width: 16px;
    height: 16px;
    margin: -6px 0;
    border-radius: 8px;
    background: $accent;
}
QSlider::handle:horizontal:hover {
    background: $accent_hover;
}
QSlider::handle:horizontal:disabled, QSlider::sub-page:horizontal:disabled {
    background: $text_disabled;
}

QSplitter::handle {
    background: transparent;
}
QSplitter::handle:horizontal {
    width: 6px;
}
QSplitter::handle:hover {
    background: $border;
}

QScrollArea {
    background: transparent;
    border: none;
}
QScrollArea > QWidget > QWidget {
    background: transparent;
}

QLabel#mutedLabel {
    color: $text_muted;
    font-size: 12px;
}
QLabel#accuracyLabel {
    color: $accent;
    font-weight: 600;
}
#summaryCard QLabel#accuracyLabel {
    color: $text;
    font-size: 16px;
    font-weight: 700;
}
QLabel[emphasis="true"] {
    font-weight: 600;
}
QLabel[clockActive="true"] {
    color: $accent;
    font-weight: 600;
}
QLabel[clockActive="false"] {
    color: $text_muted;
}

QPushButton#primaryButton {
    background: $accent;
    border: 1px solid $accent;
    color: $accent_text;
    font-weight: 600;
}
QPushButton#primaryButton:hover {
    background: $accent_hover;
    border-color: $accent_hover;
}
QPushButton#primaryButton:pressed {
    background: $accent_pressed;
    border-color: $accent_pressed;
}
QPushButton#primaryButton:disabled {
    background: $accent_off_bg;
    color: $accent_off_text;
    border-color: transparent;
}
QPushButton#primaryButton:focus {
    border-color: $accent_pressed;
}
QPushButton#dangerButton {
    color: $danger;
    border: 1px solid $border_strong;
}
QPushButton#dangerButton:hover {
    background: $danger_soft;
    border-color: $danger;
    color: $danger_hover;
}
QPushButton#dangerButton:disabled {
    background: $surface_alt;
    color: $text_disabled;
    border-color: $border;
}

#moduleRail {
    background: $rail_bg;
    border-right: 1px solid $rail_border;
}
#moduleRail QToolButton {
    background: transparent;
    border: 1px solid transparent;
    border-radius: 10px;
    color: $rail_text;
    font-size: 12px;
    padding: 6px;
}
#moduleRail QToolButton:hover {
    background: $rail_hover;
}
#moduleRail QToolButton:checked {
    background: $rail_checked_bg;
    border-color: $border;
    color: $rail_checked_text;
    font-weight: 600;
}
#moduleRail QToolButton::menu-indicator {
    image: none;
    width: 0px;
}

#panelCard {
    background: $surface;
    border: 1px solid $border;
    border-radius: 12px;
}
#setupTitle {
    font-size: 15px;
    font-weight: 600;
}
#fieldLabel {
    color: $text_muted;
    font-size: 12px;
    font-weight: 600;
}
#segmentedControl {
    background: $surface_alt;
    border: 1px solid $border;
    border-radius: 8px;
}
#segmentedControl QPushButton {
    background: transparent;
    border: 1px solid transparent;
    border-radius: 6px;
    padding: 5px 10px;
    color: $text_muted;
    min-height: 18px;
}
#segmentedControl QPushButton:hover {
    background: $hover;
    color: $text;
}
#segmentedControl QPushButton:checked {
    background: $surface;
    border-color: $border;
    color: $text;
    font-weight: 600;
}
#segmentedControl QPushButton:focus {
    border-color: $accent;
}
#positionCard {
    background: $surface_alt;
    border: 1px solid $border;
    border-radius: 10px;
}
#positionName {
    font-size: 14px;
    font-weight: 600;
}
#positionMeta {
    color: $text_muted;
    font-size: 12px;
}
#previewCard {
    background: $surface;
    border: 1px solid $border;
    border-radius: 12px;
}
#pickerName {
    font-size: 18px;
    font-weight: 600;
}
#pickerMeta {
    color: $text_muted;
    font-size: 12px;
}
#movesCard {
    background: $surface_alt;
    border: 1px solid $border;
    border-radius: 10px;
}
#movesText {
    color: $text_muted;
    font-size: 12px;
}
#statCard {
    background: $surface;
    border: 1px solid $border;
    border-radius: 12px;
}
#statValue {
    color: $text;
    font-size: 22px;
    font-weight: 600;
}
#statCaption {
    color: $text_muted;
    font-size: 12px;
}

QTabWidget#sidePanelTabs::pane {
    background: $surface;
    border: 1px solid $border;
    border-radius: 12px;
}
QTabWidget#sidePanelTabs > QTabBar::tab {
    background: transparent;
    color: $text_muted;
    padding: 7px 18px;
    margin: 0 2px;
    border: 1px solid transparent;
    border-radius: 8px;
}
QTabWidget#sidePanelTabs > QTabBar::tab:hover {
    background: $hover;
    color: $text;
}
QTabWidget#sidePanelTabs > QTabBar::tab:selected {
    background: $accent_soft;
    color: $text;
    font-weight: 600;
}

QTableWidget#moveTable {
    background: transparent;
    border: none;
}
QTableWidget#moveTable::item {
    border: none;
    padding: 0px;
}

#analysisTools QPushButton {
    background: transparent;
    border: 1px solid transparent;
    border-radius: 6px;
    padding: 4px 8px;
    min-height: 18px;
}
#analysisTools QPushButton:hover {
    background: $hover;
    border-color: $border;
}
#analysisTools QPushButton:pressed {
    background: $pressed;
}
#analysisTools QPushButton:disabled {
    background: transparent;
}
#summaryCard, #reviewCard {
    background: $accent_soft;
    border: 1px solid $border;
    border-radius: 10px;
}
QPushButton#momentButton {
    padding: 3px 8px;
    font-size: 12px;
}
#engineLines QListWidget::item {
    padding: 3px 6px;
}

#evalControls {
    background: $accent_soft;
    border: 1px solid $border;
    border-radius: 10px;
}
#evalControls QLabel {
    color: $text_muted;
    font-size: 12px;
}
#evalControls QCheckBox {
    font-size: 12px;
}
#evalControls QComboBox {
    padding: 2px 8px;
}
QLabel#evalValue {
    color: $text;
    font-size: 13px;
    font-weight: 600;
    background: $surface;
    border: 1px solid $border;
    border-radius: 8px;
    padding: 1px 9px;
}

#boardEditBar QToolButton {
    background: $editbar_btn_bg;
    border: 1px solid $editbar_btn_border;
    border-radius: 6px;
    padding: 1px;
}
#boardEditBar QToolButton:hover {
    background: $editbar_btn_hover;
}
#boardEditBar QToolButton:checked {
    background: $editbar_btn_checked;
    border-color: $accent;
}
#boardEditBar QLabel {
    color: $text_muted;
}
#boardEditBar QLabel#editProblem {
    color: $danger;
    font-weight: 600;
}

#aboutCard {
    background: $surface;
    border: 1px solid $border;
    border-radius: 16px;
}
#aboutTitle {
    color: $text;
    font-size: 22px;
    font-weight: 600;
}
#aboutBody {
    color: $text;
    font-size: 13px;
}
#aboutDivider {
    background: $border;
    border: none;
}

#welcomePage {
    background: transparent;
}
#welcomeCard {
    background: $surface;
    border: 1px solid $border;
    border-radius: 16px;
}
#welcomeTitle {
    color: $text;
    font-size: 24px;
    font-weight: 600;
}
#welcomeSubtitle {
    color: $text_muted;
    font-size: 13px;
}
#welcomeFieldLabel {
    color: $text_muted;
    font-size: 12px;
    font-weight: 600;
}
#welcomeStatus {
    color: $danger;
    font-size: 12px;
}
#welcomePage QLineEdit, #welcomePage QComboBox {
    background: $input_bg;
    color: $text;
    border: 1px solid $border_strong;
    border-radius: 8px;
    padding: 8px 10px;
    font-size: 13px;
}
#welcomePage QLineEdit:focus, #welcomePage QComboBox:focus {
    border: 1px solid $accent;
}
#welcomePrimary {
    background: $accent;
    color: $accent_text;
    border: 1px solid $accent;
    border-radius: 8px;
    padding: 9px 16px;
    font-weight: 600;
}
#welcomePrimary:hover {
    background: $accent_hover;
    border-color: $accent_hover;
}
#welcomePrimary:pressed {
    background: $accent_pressed;
    border-color: $accent_pressed;
}
#welcomePrimary:disabled {
    background: $accent_off_bg;
    border-color: transparent;
    color: $accent_off_text;
}
#welcomeSecondary {
    background: $surface;
    color: $text;
    border: 1px solid $border_strong;
    border-radius: 8px;
    padding: 9px 16px;
}
#welcomeSecondary:hover {
    background: $hover;
}
#welcomeSecondary:pressed {
    background: $pressed;
}
#welcomeSecondary:disabled {
    color: $text_disabled;
    border-color: $border;
}
)QSS";

// Decides where a placeholder's name ends. In the template a name is followed by a semicolon or a
// closing quote, and neither counts as part of it. The underscore has to count: without it
// "$text_muted" would be read as "$text" and leave "_muted" behind the colour. Hyphens and dots
// end a name, so token names cannot contain them. The letter test covers all of Unicode, not just
// ASCII.
bool is_name_char(QChar c) {
    return c.isLetterOrNumber() || c == u'_';
}

// A shipped file as the style sheet's url() wants it: absolute, forward slashes.
QString sheet_path(const QString& file) {
    // A backslash starts an escape in CSS, so a Windows path has to be turned round before it goes
    // between the quotes of url(). For example, C:\app\check.svg becomes C:/app/check.svg. A path
    // that already has forward slashes passes through unchanged.
    return resource_path("assets", "icons", file).replace(u'\\', u'/');
}

} // namespace

// The template with its placeholders still in it, converted from UTF-8 once and kept for the life
// of the process. Callers get a reference to that one string, so asking for it again copies
// nothing.
const QString& stylesheet_template() {
    static const QString text = QString::fromUtf8(TEMPLATE);
    return text;
}

// The replacement texts for one theme, keyed by placeholder name without the "$". Both themes
// produce the same set of keys and differ only in the values, which is what lets a single template
// serve them both. The map is built anew on each call; stylesheet() keeps the finished sheets, not
// the maps.
QHash<QString, QString> stylesheet_values(const QString& theme) {
    QHash<QString, QString> values;
    // True only for the exact name of the dark theme, so an unknown or empty name yields the light
    // values. The flag picks the column of the token table and, further down, the check mark's
    // file.
    const bool dark = is_dark(theme);
    // Walks the entire table instead of naming tokens one by one: a token added to THEME_TOKENS
    // can be used in the template as "$" plus its name with no change here.
    for (const ThemeToken& token : THEME_TOKENS) {
        const std::string_view value = dark ? token.dark : token.light;
        // The table holds string views, which need not end in a null character, so the length is
        // passed along with the pointer. The value goes in as plain text and is not checked to be
        // a colour; the sheet receives it just as the table spells it.
        values.insert(QString::fromUtf8(token.name.data(), qsizetype(token.name.size())),
                      QString::fromUtf8(value.data(), qsizetype(value.size())));
    }
    // The icon entries go in after the tokens, and insert() replaces an existing key, so a token
    // named like one of them would lose its value to the path. The check mark has a file per theme
    // because it is drawn on top of the accent fill of a ticked box, and the template has no way
    // to recolour an image.
    values.insert(QStringLiteral("icon_check"), sheet_path(dark ? QStringLiteral("check_dark.svg")
                                                                : QStringLiteral("check.svg")));
    // One file serves both themes here, so its drawing has to stay visible on light and dark
    // backgrounds alike. The template uses it in three places: the spin box's down arrow at 10px,
    // the combo box's arrow at 12px, and the open branch of a tree.
    values.insert(QStringLiteral("icon_chevron_down"),
                  sheet_path(QStringLiteral("chevron_down.svg")));
    // Used by the spin box's up arrow, at the same 10px as the down arrow beneath it.
    values.insert(QStringLiteral("icon_chevron_up"), sheet_path(QStringLiteral("chevron_up.svg")));
    // Marks a closed tree branch that has children; once opened, the branch shows the down chevron
    // instead.
    values.insert(QStringLiteral("icon_chevron_right"),
                  sheet_path(QStringLiteral("chevron_right.svg")));
    return values;
}

// Replaces each "$name" in `text` by its entry in `values`, in one pass from left to right.
// Inserted values go straight to the output and are not scanned again, so a "$" inside a value
// stays as it is and values cannot refer to each other. There is no escape for a literal "$" in
// front of a known name, but a "$" with no name after it is kept.
QString fill_stylesheet(const QString& text, const QHash<QString, QString>& values) {
    QString out;
    // Room for half as much again as the template, since a path is much longer than its
    // placeholder. This only saves reallocations: the string still grows if the values need more.
    out.reserve(text.size() + text.size() / 2);
    qsizetype i = 0;
    // At the top of each turn, everything before `i` has been dealt with and its result is in
    // `out`. Both branches move `i` forward by at least one character, so the loop ends; an empty
    // text gives an empty result.
    while (i < text.size()) {
        if (text[i] != u'$') {
            out += text[i++];
            continue;
        }
        // Starts just behind the "$". If no name character follows, `end` stays at i + 1 and the
        // name is empty.
        qsizetype end = i + 1;
        // Takes the longest run of name characters, so "$accent_soft" is looked up whole and not
        // as "$accent" with a tail, whatever order the tokens have. The bounds test has to come
        // first, because a placeholder may be the last thing in the text.
        while (end < text.size() && is_name_char(text[end])) {
            ++end;
        }
        // Leaves out the "$", hence the + 1 and the - 1. In "color: $text;" the "$" is at 7 and
        // the run stops at the semicolon at 12, so mid(8, 4) gives "text".
        const auto found = values.constFind(text.mid(i + 1, end - i - 1));
        // An unknown name is copied back together with its "$", so a misspelt placeholder can be
        // found by searching the finished sheet for "$" instead of vanishing into an empty value.
        out += found != values.constEnd() ? *found : text.mid(i, end - i);
        // Goes on at the character that ended the name, not after it. In the example above the
        // semicolon at 12 is copied on the next turn, and a second placeholder directly behind the
        // first would be recognised too.
        i = end;
    }
    return out;
}

// The finished sheet for `theme`. The reference points to a string that lives as long as the
// process, so a caller may keep it across later theme changes; it goes on naming the sheet it was
// taken from.
const QString& stylesheet(const QString& theme) {
    // Both sheets are built on the first call, whichever theme is asked for, and switching themes
    // afterwards only picks one of two strings. The icon paths are therefore settled at that
    // moment too: resource_path() has to give its final answers before the first call, because
    // later changes do not reach the sheets. C++ runs such an initialiser once even if several
    // threads arrive together.
    static const QString light =
        fill_stylesheet(stylesheet_template(), stylesheet_values(QString(LIGHT)));
    static const QString dark =
        fill_stylesheet(stylesheet_template(), stylesheet_values(QString(DARK)));
    // A name that is not the dark theme's gets the light sheet, the same choice normalize_theme()
    // makes.
    return is_dark(theme) ? dark : light;
}

} // namespace tarnwick::gui
