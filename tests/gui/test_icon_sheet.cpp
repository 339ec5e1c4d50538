// Renders every icon and review mark in both themes, at 1x and 2x, with a strip of real
// widgets wearing them, to build/screenshots/icons-<theme>.png for a person to look at.
#include "gui/look/icons.h"
#include "gui/look/theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>

using namespace tarnwick::gui;
namespace review = tarnwick::review;

namespace {

// The names double as captions. There are 29, which at four to a row fill eight rows, the last one
// partly; render_sheet works this out from the size, so a name can be added without other changes.
const QStringList GLYPHS{
    "nav_first", "nav_prev",  "nav_next",    "nav_last",      "undo",  "nav_flip",
    "edit",      "rail_play", "rail_puzzle", "rail_analysis", "open",  "image",
    "trash",     "analyze",   "stop",        "send",          "reset", "play",
    "import",    "exit",      "flag",        "list",          "pause", "resume",
    "hint",      "star",      "star_filled", "github",        "globe",
};

// A glyph cell uses 220 of these 262 pixels across and 54 of the 58 down. Making a picture in it
// wider or adding one means checking both.
constexpr int CELL_W = 262;
constexpr int CELL_H = 58;
constexpr int COLUMNS = 4;
constexpr int MARGIN = 20;

QString screenshot_dir() {
    // Falls back to the current directory when TW_BINARY_DIR is unset.
    const QString build = qEnvironmentVariable("TW_BINARY_DIR", QDir::currentPath());
    return QDir(build).filePath("screenshots");
}

// The 2x image shown pixel for pixel, so its sharpness can be judged.
QPixmap at_physical_size(QPixmap pixmap) {
    // With a ratio of 1 the 32 pixels of a 16 point icon at 2x cover 32 units of the sheet instead
    // of being squeezed into 16. The pixmap is taken by value, so the caller's copy keeps its
    // ratio.
    pixmap.setDevicePixelRatio(1.0);
    return pixmap;
}

// Leaves the painter without a pen, so whoever draws text afterwards has to set one first, as
// mark_cell does.
void chip(QPainter& p, const QRect& rect, const QColor& colour) {
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(rect, 6, 6);
}

// The point is the text's baseline, not its top. Only size and colour are set; the weight stays as
// the painter last had it.
void caption(QPainter& p, const QPoint& at, const QString& text, const QString& theme) {
    QFont font = p.font();
    font.setPixelSize(11);
    p.setFont(font);
    p.setPen(QColor(muted_color(theme)));
    p.drawText(at, text);
}

void heading(QPainter& p, int y, const QString& text, const QString& theme) {
    QFont font = p.font();
    font.setPixelSize(14);
    font.setBold(true);
    p.setFont(font);
    p.setPen(token_color(theme, "text"));
    p.drawText(QPoint(MARGIN, y), text);
}

// One glyph: plain, disabled, on the accent, in the danger colour, then the 2x plain and
// on-accent images.
void glyph_cell(QPainter& p, const QPoint& origin, const QString& theme, const QString& name) {
    caption(p, origin + QPoint(0, 12), name, theme);
    // The caption takes the top 20 pixels of the cell and the pictures are placed from here down,
    // with x moving right after each.
    const int y = origin.y() + 20;
    int x = origin.x();
    const QColor accent = token_color(theme, "accent");
    const QIcon plain = action_icon(theme, name);
    const QIcon on_accent = action_icon(theme, name, {.on_accent = true});
    const QIcon danger = action_icon(theme, name, {.color = QColor(danger_color(theme))});
    // The explicit ratio of 1.0 keeps the sheet the same whatever the scale of the screen it is
    // made on.
    p.drawPixmap(x + 4, y + 8, plain.pixmap(QSize(16, 16), 1.0));
    x += 26;
    p.drawPixmap(x + 4, y + 8, plain.pixmap(QSize(16, 16), 1.0, QIcon::Disabled));
    x += 26;
    chip(p, QRect(x, y + 4, 24, 24), accent);
    // The chip is 24 wide and starts at y + 4, so a 16 pixel icon at x + 4, y + 8 has 4 pixels of
    // accent on every side.
    p.drawPixmap(x + 4, y + 8, on_accent.pixmap(QSize(16, 16), 1.0));
    x += 30;
    p.drawPixmap(x + 4, y + 8, danger.pixmap(QSize(16, 16), 1.0));
    x += 34;
    p.drawPixmap(x, y, at_physical_size(plain.pixmap(QSize(16, 16), 2.0)));
    x += 40;
    chip(p, QRect(x, y - 2, 36, 36), accent);
    // The 32 pixel image sits on a 36 pixel chip with an edge of 2 pixels all round.
    p.drawPixmap(x + 2, y, at_physical_size(on_accent.pixmap(QSize(16, 16), 2.0)));
    x += 44;
    // The steps so far add up to 200, so this 20 pixel icon ends 220 pixels into the cell.
    p.drawPixmap(x, y + 6, rail_icon(theme, name).pixmap(QSize(20, 20), 1.0));
}

void mark_cell(QPainter& p, const QPoint& origin, const QString& theme, const LabelEntry& entry) {
    const QString label = review::to_text(entry.label);
    // Built from pointer and length, so it does not depend on a closing zero byte.
    const QString icon = QString::fromUtf8(entry.value.data(), entry.value.size());
    caption(p, origin + QPoint(0, 12), label, theme);
    const int y = origin.y() + 20;
    const QColor colour = move_label_color(entry.label);
    const QIcon mark = action_icon(theme, icon, {.color = colour});
    // As the move list shows it: the move on its wash with the mark after it.
    const QRect wash(origin.x(), y + 2, 76, 28);
    chip(p, wash, move_row_colors(theme).current);
    QFont font = p.font();
    font.setPixelSize(13);
    font.setBold(true);
    p.setFont(font);
    // Needed after chip, which switched the pen off.
    p.setPen(token_color(theme, "text"));
    p.drawText(QRect(wash.x() + 10, wash.y(), 40, wash.height()), Qt::AlignVCenter, "Nf3");
    // The move's text box runs from 10 to 50 inside the wash and the mark from 50 to 66, which
    // leaves 10 pixels free at the right of the 76.
    p.drawPixmap(wash.x() + 50, y + 8, mark.pixmap(QSize(16, 16), 1.0));
    p.drawPixmap(origin.x() + 92, y, at_physical_size(mark.pixmap(QSize(16, 16), 2.0)));
    // This image is 48 pixels high against 32 for the one before; starting 8 pixels higher centres
    // both on the same line.
    p.drawPixmap(origin.x() + 134, y - 8, at_physical_size(mark.pixmap(QSize(24, 24), 2.0)));
}

// Real widgets in a dialog under the applied theme, grabbed: the icons where they are worn,
// and the common rules of the style sheet around them.
QPixmap widget_gallery(const QString& theme) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // Applied before any widget is built, and it stays applied to the application after this
    // function returns.
    apply_theme(*app, theme);
    // The widgets below are created without a parent. Adding them to layouts that end up in this
    // dialog makes it their owner, so they are deleted on return, while the grabbed pixmap lives
    // on by itself.
    QDialog gallery;
    auto* rows = new QVBoxLayout(&gallery);

    auto* buttons = new QHBoxLayout;
    auto* analyze = new QPushButton("Analyze");
    // Object names such as this one are what style sheet rules can select on. The icon is coloured
    // separately, so a filled button also has to ask for the on-accent variant.
    analyze->setObjectName("primaryButton");
    analyze->setIcon(action_icon(theme, "analyze", {.on_accent = true}));
    auto* stop = new QPushButton("Stop");
    stop->setObjectName("dangerButton");
    stop->setIcon(action_icon(theme, "stop", {.color = QColor(danger_color(theme))}));
    auto* open = new QPushButton("Open");
    open->setIcon(action_icon(theme, "open"));
    auto* off = new QPushButton("Clear");
    off->setIcon(action_icon(theme, "trash"));
    off->setEnabled(false);
    auto* primary_off = new QPushButton("Send");
    primary_off->setObjectName("primaryButton");
    primary_off->setIcon(action_icon(theme, "send", {.on_accent = true}));
    primary_off->setEnabled(false);
    auto* nav = new QPushButton;
    nav->setIcon(nav_icon(theme, "nav_next"));
    nav->setIconSize(QSize(18, 18));
    nav->setMinimumWidth(44);
    auto* nav_off = new QPushButton;
    nav_off->setIcon(nav_icon(theme, "nav_last"));
    nav_off->setIconSize(QSize(18, 18));
    nav_off->setMinimumWidth(44);
    nav_off->setEnabled(false);
    auto* box = new QCheckBox("Arrows");
    box->setChecked(true);
    auto* unchecked = new QCheckBox("Sound");
    auto* combo = new QComboBox;
    combo->addItems({"Depth 18", "Depth 22"});
    // The element type is spelled out because the pointers are of different classes. The order
    // here is the order from left to right in the picture.
    for (QWidget* w : std::initializer_list<QWidget*>{analyze, stop, open, off, primary_off, nav,
                                                      nav_off, box, unchecked, combo}) {
        buttons->addWidget(w);
    }
    rows->addLayout(buttons);

    auto* fields = new QHBoxLayout;
    auto* edit = new QLineEdit;
    edit->setPlaceholderText("Type your question...");
    auto* progress = new QProgressBar;
    progress->setValue(60);
    progress->setTextVisible(false);
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setValue(40);
    auto* muted = new QLabel("muted label");
    muted->setObjectName("mutedLabel");
    auto* clock = new QLabel("4:59");
    // Set before the gallery is shown, so a style rule on the property applies when the label is
    // first styled; changing it later would need the style to be applied again.
    clock->setProperty("clockActive", true);
    auto* idle_clock = new QLabel("5:00");
    idle_clock->setProperty("clockActive", false);
    auto* logo = new QLabel;
    // app_logo may answer nothing, in which case the label stays blank and the rest of the sheet
    // is still drawn.
    logo->setPixmap(app_logo(32).value_or(QPixmap()));
    for (QWidget* w :
         std::initializer_list<QWidget*>{edit, progress, slider, muted, clock, idle_clock, logo}) {
        fields->addWidget(w);
    }
    rows->addLayout(fields);

    auto* panels = new QHBoxLayout;
    auto* tabs = new QTabWidget;
    tabs->setObjectName("sidePanelTabs");
    auto* list = new QListWidget;
    list->addItems({"Lichess sample (1499)", "My tactics (12)", "Endgames (40)"});
    // Selects the middle entry, so the list shows selected and plain rows side by side.
    list->setCurrentRow(1);
    tabs->addTab(list, "Position");
    tabs->addTab(new QWidget, "Analysis");
    tabs->addTab(new QWidget, "Statistics");
    auto* table = new QTableWidget(3, 2);
    table->setHorizontalHeaderLabels({"Date", "Accuracy"});
    table->setAlternatingRowColors(true);
    for (int r = 0; r < 3; ++r) {
        // The table takes ownership of its items.
        table->setItem(r, 0, new QTableWidgetItem(QString("2025-01-0%1").arg(r + 1)));
        table->setItem(r, 1, new QTableWidgetItem(QString::number(80.5 + r)));
    }
    auto* card = new QFrame;
    card->setObjectName("panelCard");
    auto* card_rows = new QVBoxLayout(card);
    auto* title = new QLabel("New game");
    title->setObjectName("setupTitle");
    auto* field = new QLabel("Side");
    field->setObjectName("fieldLabel");
    auto* segments = new QFrame;
    segments->setObjectName("segmentedControl");
    auto* segment_row = new QHBoxLayout(segments);
    segment_row->setContentsMargins(3, 3, 3, 3);
    for (const char* side : {"White", "Black", "Random"}) {
        auto* button = new QPushButton(side);
        button->setObjectName("segmentButton");
        button->setCheckable(true);
        // One checked segment next to two unchecked ones shows both states.
        button->setChecked(QString(side) == "White");
        segment_row->addWidget(button);
    }
    card_rows->addWidget(title);
    card_rows->addWidget(field);
    card_rows->addWidget(segments);
    card_rows->addStretch();
    panels->addWidget(tabs);
    panels->addWidget(table);
    panels->addWidget(card);
    rows->addLayout(panels);

    // 262 times 4 gives 1048, the sheet's width without its margins, so the gallery lines up with
    // the cells above. The height is only a request: the layout's minimum can make it larger,
    // which is why render_sheet asks the pixmap for its height.
    gallery.resize(CELL_W * COLUMNS, 300);
    gallery.show();
    // A window that is never exposed still grabs; the picture shows it.
    (void)QTest::qWaitForWindowExposed(&gallery);
    return gallery.grab();
}

// Draws from top to bottom with y as a running position. The fixed steps below and the sum in
// height describe the same layout, so a change to one needs a change to the other.
QImage render_sheet(const QString& theme) {
    // Division rounded up: 29 glyphs give (29 + 3) / 4 = 8 rows, where plain division would give 7
    // and lose the last one.
    const int rows = (int(GLYPHS.size()) + COLUMNS - 1) / COLUMNS;
    const int mark_rows = (int(MOVE_LABEL_ICONS.size()) + COLUMNS - 1) / COLUMNS;
    const int width = MARGIN * 2 + COLUMNS * CELL_W;
    // Rendered first because the sheet's height depends on it.
    const QPixmap gallery = widget_gallery(theme);
    // The fixed parts add up to 320. The gallery is drawn 284 pixels below the top plus the cell
    // rows, which leaves 36 pixels under it.
    const int height =
        40 + rows * CELL_H + 40 + mark_rows * CELL_H + 40 + 150 + 30 + gallery.height() + 20;
    QImage sheet(width, height, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&sheet);
    // A new QImage holds undefined pixels, so the whole sheet is filled before anything else is
    // drawn.
    p.fillRect(sheet.rect(), token_color(theme, "bg"));
    p.setRenderHint(QPainter::Antialiasing);

    int y = 28;
    heading(p, y, "Glyphs: plain, disabled, on accent, danger | 2x plain, 2x on accent | rail",
            theme);
    y += 12;
    for (int i = 0; i < GLYPHS.size(); ++i) {
        // The remainder picks the column and the quotient the row: glyph 5 goes to column 1 of row
        // 1, at x = 20 + 262 = 282.
        glyph_cell(p, QPoint(MARGIN + (i % COLUMNS) * CELL_W, y + (i / COLUMNS) * CELL_H), theme,
                   GLYPHS[i]);
    }
    y += rows * CELL_H + 28;
    heading(p, y, "Review marks: in the move list | 2x | 24 at 2x", theme);
    y += 12;
    for (std::size_t i = 0; i < MOVE_LABEL_ICONS.size(); ++i) {
        mark_cell(p, QPoint(MARGIN + int(i % COLUMNS) * CELL_W, y + int(i / COLUMNS) * CELL_H),
                  theme, MOVE_LABEL_ICONS[i]);
    }
    y += mark_rows * CELL_H + 28;
    heading(p, y, "As drawn: ticks on the accent, combo arrow on a field, application mark", theme);
    y += 16;
    int x = MARGIN;
    for (const char* tick : {"check", "check_dark"}) {
        for (int size : {16, 32}) {
            chip(p, QRect(x, y, size + 8, size + 8), token_color(theme, "accent"));
            p.drawPixmap(x + 4, y + 4, render_icon(tick, size));
            // The chip is size + 8 wide, so this step leaves a gap of 8 pixels. x runs on through
            // the next two loops, which puts ticks, arrows and logos on one line.
            x += size + 16;
        }
    }
    for (int size : {12, 24}) {
        chip(p, QRect(x, y, size + 8, size + 8), token_color(theme, "input_bg"));
        p.drawPixmap(x + 4, y + 4, render_icon("chevron_down", size));
        x += size + 16;
    }
    x += 10;
    // The largest logo is 128 pixels high and fits the 150 pixels that the section is given below.
    for (int size : {16, 24, 32, 48, 64, 128}) {
        p.drawPixmap(x, y, app_logo(size).value_or(QPixmap()));
        x += size + 12;
    }
    y += 150;
    heading(p, y, "Widgets", theme);
    p.drawPixmap(MARGIN, y + 10, gallery);
    // Painting has to end before the image is handed back, as the painter still refers to it.
    p.end();
    return sheet;
}

} // namespace

class TestIconSheet : public QObject {
    Q_OBJECT
private slots:
    // Saves one sheet per theme. The checks cover the directory and the saving only; how the icons
    // look is left to the person who opens the pictures.
    void sheets_for_both_themes() {
        // mkpath also creates missing parent directories and succeeds when the directory is
        // already there; saving would fail without it.
        QVERIFY(QDir().mkpath(screenshot_dir()));
        for (const char* theme : {LIGHT, DARK}) {
            const QImage sheet = render_sheet(theme);
            const QString path =
                QDir(screenshot_dir()).filePath(QString("icons-%1.png").arg(theme));
            // On failure the message gives the path that could not be written.
            QVERIFY2(sheet.save(path), qPrintable(path));
        }
    }
};

// Pixmaps and widgets need a QApplication, which the main() made here creates before the test
// runs.
QTEST_MAIN(TestIconSheet)
#include "test_icon_sheet.moc"
