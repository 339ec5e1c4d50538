/*
 * Lays out the analysis panel and turns clicks into signals; no chess work or engine runs here.
 * The owner pushes games, reviews, progress and the busy state in through the setters, and each
 * setter recomputes the widgets that depend on it. A game must be shown before its review is set,
 * because set_review ties the review to the game on show and refresh_review marks moves only while
 * that tie holds. The busy flag and the stored review together decide what the primary button says
 * and does.
 */
#include "gui/analysis/analysis_page.h"

#include "app/build_features.h"
#include "app/i18n.h"
#include "gui/analysis/accuracy_text.h"
#include "gui/analysis/engine_lines.h"
#include "gui/analysis/key_moments.h"
#include "gui/analysis/move_list.h"
#include "gui/analysis/why_panel.h"
#include "gui/look/icons.h"
#include "gui/look/theme.h"

#include <QButtonGroup>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

namespace tarnwick::gui {

namespace {

constexpr int ICON_PIXELS = 16;
constexpr int PROGRESS_WIDTH = 110;

// The button starts without caption or icon: retranslate gives it its text or tooltip, and
// update_tool_icons its picture, so both can be redone when the language or theme changes.
QPushButton* tool_button(QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setIconSize(QSize(ICON_PIXELS, ICON_PIXELS));
    return button;
}

// A style sheet rule that selects by object name is matched when the widget is polished. Renaming
// a widget that is already polished leaves the old look in place until it is unpolished and
// polished again.
void repolish(QWidget* widget) {
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

} // namespace

// The build's setting as a plain bool. The constructor takes the value as a parameter, so a page
// can also be made with the other setting.
bool AnalysisPage::default_image_recognition() {
    return IMAGE_RECOGNITION_ENABLED != 0;
}

// Builds the widgets first, then the connections, and only then the icons and texts, because
// update_tool_icons and retranslate reach into nearly every child and need them all to exist.
AnalysisPage::AnalysisPage(QWidget* parent, bool image_recognition)
    : QWidget(parent), image_recognition_(image_recognition),
      language_(QString::fromLatin1(DEFAULT_LANGUAGE)) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);

    auto* tools = new QWidget(this);
    tools->setObjectName("analysisTools");
    auto* tools_layout = new QHBoxLayout(tools);
    tools_layout->setContentsMargins(0, 0, 0, 0);
    tools_layout->setSpacing(4);
    import_button_ = tool_button(tools);
    image_button_ = tool_button(tools);
    clear_button_ = tool_button(tools);
    // Where this build cannot read pictures the button is not offered at all.
    image_button_->setEnabled(image_recognition_);
    image_button_->setVisible(image_recognition_);
    tools_layout->addWidget(import_button_);
    tools_layout->addWidget(image_button_);
    tools_layout->addWidget(clear_button_);
    tools_layout->addStretch(1);
    layout->addWidget(tools);

    key_moments_ = new KeyMoments(this);
    key_moments_->hide();
    layout->addWidget(key_moments_);

    // Page 0 is the text editor and page 1 the move list; the rest of the class switches by these
    // numbers, so the order of the two addWidget calls matters. The stack gets its parent when the
    // splitter takes it in.
    stack_ = new QStackedWidget;
    editor_ = new QPlainTextEdit(stack_);
    editor_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    move_list_ = new MoveListWidget(stack_);
    stack_->addWidget(editor_);
    stack_->addWidget(move_list_);
    stack_->setCurrentIndex(0);
    // The moves above, the shown move's reasons and the engine's lines below; the player
    // drags the border to give either more room.
    split_ = new QSplitter(Qt::Vertical, this);
    QSplitter* split = split_;
    split->setObjectName("reviewSplitter");
    // Neither pane can be dragged down to nothing, so the moves and the details both stay
    // reachable.
    split->setChildrenCollapsible(false);
    split->addWidget(stack_);
    // The reasons and the lines scroll together where the panel is short, rather than
    // being cut.
    auto* scroll = new QScrollArea(split);
    scroll->setObjectName("reviewDetails");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    details_ = scroll;
    auto* details = new QWidget(scroll);
    details->setObjectName("reviewDetailsBody");
    scroll->setWidget(details);
    auto* details_layout = new QVBoxLayout(details);
    details_layout->setContentsMargins(0, 0, 0, 0);
    details_layout->setSpacing(8);
    why_panel_ = new WhyPanel(details);
    // An explicit hide sets the flag that isHidden reads, and update_details relies on that flag
    // for both panels.
    why_panel_->hide();
    details_layout->addWidget(why_panel_);
    engine_lines_ = new EngineLines(details);
    engine_lines_->hide();
    details_layout->addWidget(engine_lines_);
    // The stretch takes up spare height, so the panels stay at the top of the scrolled body at
    // their own size.
    details_layout->addStretch(1);
    details_->hide();
    split->addWidget(details_);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);
    layout->addWidget(split, 1);

    summary_card_ = new QFrame(this);
    summary_card_->setObjectName("summaryCard");
    auto* card_layout = new QVBoxLayout(summary_card_);
    card_layout->setContentsMargins(14, 12, 14, 12);
    card_layout->setSpacing(6);
    accuracy_label_ = new QLabel(summary_card_);
    accuracy_label_->setObjectName("accuracyLabel");
    accuracy_label_->setWordWrap(true);
    accuracy_label_->hide();
    card_layout->addWidget(accuracy_label_);

    filter_row_ = new QWidget(summary_card_);
    auto* filter_layout = new QHBoxLayout(filter_row_);
    filter_layout->setContentsMargins(0, 0, 0, 0);
    side_label_ = new QLabel(filter_row_);
    side_label_->setObjectName("mutedLabel");
    filter_layout->addWidget(side_label_);
    auto* segmented = new QFrame(filter_row_);
    segmented->setObjectName("segmentedControl");
    auto* segmented_layout = new QHBoxLayout(segmented);
    segmented_layout->setContentsMargins(3, 3, 3, 3);
    segmented_layout->setSpacing(3);
    side_group_ = new QButtonGroup(this);
    side_group_->setExclusive(true);
    // The group id is the position in side_buttons_ and also the index on_side_clicked uses in
    // REVIEW_SIDES: 0 for all, 1 for White, 2 for Black. The three arrangements must keep the same
    // order.
    for (int i = 0; i < int(side_buttons_.size()); ++i) {
        auto* button = new QPushButton(segmented);
        button->setObjectName("segmentButton");
        button->setCheckable(true);
        side_group_->addButton(button, i);
        segmented_layout->addWidget(button);
        side_buttons_[i] = button;
    }
    // Checking a button in code sends no click, so on_side_clicked does not run while the page is
    // still being built.
    side_buttons_[0]->setChecked(true);
    filter_layout->addWidget(segmented);
    filter_layout->addStretch(1);
    // The annotated game leaves from here, beside the review it carries; icons only, since
    // the row has no room for two captions in every language (the tooltip names them).
    save_button_ = tool_button(filter_row_);
    copy_button_ = tool_button(filter_row_);
    filter_layout->addWidget(save_button_);
    filter_layout->addWidget(copy_button_);
    filter_row_->hide();
    card_layout->addWidget(filter_row_);

    counts_label_ = new QLabel(summary_card_);
    counts_label_->setObjectName("mutedLabel");
    counts_label_->setWordWrap(true);
    counts_label_->hide();
    card_layout->addWidget(counts_label_);

    summary_card_->hide();
    layout->addWidget(summary_card_);

    // The status has the panel's whole width, so that a running review's progress and time
    // left stay on one line beside nothing.
    status_label_ = new QLabel(this);
    status_label_->setObjectName("mutedLabel");
    status_label_->setWordWrap(true);
    status_label_->setContentsMargins(2, 0, 2, 0);
    status_label_->hide();
    layout->addWidget(status_label_);

    auto* actions = new QHBoxLayout();
    actions->setContentsMargins(2, 0, 2, 0);
    actions->setSpacing(10);
    actions->addStretch();
    progress_ = new QProgressBar(this);
    // The range is in percent and matches the clamp in set_progress.
    progress_->setRange(0, 100);
    progress_->setTextVisible(false);
    progress_->setFixedWidth(PROGRESS_WIDTH);
    progress_->hide();
    actions->addWidget(progress_, 0, Qt::AlignVCenter);
    primary_button_ = new QPushButton(this);
    primary_button_->setObjectName("primaryButton");
    primary_button_->setIconSize(QSize(ICON_PIXELS, ICON_PIXELS));
    actions->addWidget(primary_button_);
    layout->addLayout(actions);

    connect(import_button_, &QPushButton::clicked, this, &AnalysisPage::open_file_requested);
    connect(image_button_, &QPushButton::clicked, this, &AnalysisPage::image_requested);
    // Clear goes through a method of the page, since the view has to be emptied before the owner
    // is told; the other tool buttons only forward their click as a signal.
    connect(clear_button_, &QPushButton::clicked, this, &AnalysisPage::clear);
    connect(primary_button_, &QPushButton::clicked, this, &AnalysisPage::on_primary_clicked);
    connect(side_group_, &QButtonGroup::idClicked, this, &AnalysisPage::on_side_clicked);
    connect(move_list_, &MoveListWidget::ply_selected, this, &AnalysisPage::ply_selected);
    connect(save_button_, &QPushButton::clicked, this, &AnalysisPage::save_annotated_requested);
    connect(copy_button_, &QPushButton::clicked, this, &AnalysisPage::copy_annotated_requested);

    update_tool_icons();
    retranslate(language_);
}

// Trimmed, so that an editor holding only spaces or line breaks counts as empty in
// on_primary_clicked.
QString AnalysisPage::pgn_text() const {
    return editor_->toPlainText().trimmed();
}

// Changes the editor's text only: the move list, the visible page of the stack and the review stay
// as they are.
void AnalysisPage::set_pgn(const QString& text) {
    editor_->setPlainText(text);
}

// The game number goes up even when the text is refused, so marks from an earlier review can't
// land on a list that has changed. If set_review ran at number 3, the next call here makes it 4,
// and a later click on a side refreshes the counts but leaves the move marks alone. A refusal
// empties the list and brings the editor back.
bool AnalysisPage::show_moves(const QString& pgn) {
    ++shown_game_;
    if (!move_list_->set_moves(pgn)) {
        move_list_->clear();
        stack_->setCurrentIndex(0);
        return false;
    }
    stack_->setCurrentIndex(1);
    emit moves_shown(pgn);
    return true;
}

// Works like show_moves but takes the game's tree instead of text, and does not emit moves_shown.
bool AnalysisPage::show_game(const chess::Game& game) {
    ++shown_game_;
    if (!move_list_->set_game(game)) {
        move_list_->clear();
        stack_->setCurrentIndex(0);
        return false;
    }
    stack_->setCurrentIndex(1);
    return true;
}

void AnalysisPage::show_editor() {
    stack_->setCurrentIndex(0);
}

void AnalysisPage::set_current_ply(int ply) {
    move_list_->set_current_ply(ply);
}

// The root is the position before the first move and has no move to highlight, so it is passed on
// as ply 0.
void AnalysisPage::set_current_node(chess::NodeId node) {
    if (node == chess::Game::ROOT) {
        move_list_->set_current_ply(0);
    } else {
        move_list_->set_current_node(node);
    }
}

// The user's clear: the page is already empty when clear_requested goes out. An owner that only
// wants the page reset calls clear_view, which does not emit that signal.
void AnalysisPage::clear() {
    clear_view();
    emit clear_requested();
}

void AnalysisPage::clear_view() {
    editor_->clear();
    move_list_->clear();
    ++shown_game_;
    stack_->setCurrentIndex(0);
    // Accuracy and annotations are stored apart, so both have to be reset. Leaving either would
    // keep the summary card on screen for a game that is gone.
    set_accuracy(std::nullopt);
    set_review({});
}

void AnalysisPage::set_theme(const QString& theme) {
    theme_ = theme;
    move_list_->set_theme(theme);
    key_moments_->set_theme(theme);
    why_panel_->set_theme(theme);
    update_tool_icons();
    // update_primary_button only ever raises the minimum width, so it is reset here to let the new
    // theme's style be measured afresh.
    primary_button_->setMinimumWidth(0);
    update_primary_button();
}

void AnalysisPage::show_why_panel(bool shown) {
    why_panel_->setVisible(shown);
    update_details();
}

void AnalysisPage::show_engine_lines(bool shown) {
    engine_lines_->setVisible(shown);
    update_details();
}

void AnalysisPage::update_details() {
    // isHidden tells whether a panel itself was switched off. isVisible would also be false while
    // the page or the details area is hidden, and the area could then never open.
    const bool shown = !why_panel_->isHidden() || !engine_lines_->isHidden();
    // While the page is on screen, the split is set anew only when the details open or the reasons
    // panel comes or goes. Switching the engine lines alone in an open area keeps the border where
    // the player dragged it.
    const bool grows = shown && (details_->isHidden() || why_panel_->isVisible() != had_why_);
    details_->setVisible(shown);
    had_why_ = !why_panel_->isHidden();
    if (!grows) {
        return;
    }
    // What the panels need, up to half the room; the moves keep the rest.
    const int total = split_->height();
    const int wanted = details_->widget()->sizeHint().height() + 2;
    const int room = std::min(wanted, total / 2);
    // With 600 pixels in all, a wanted height of 400 is cut to 300 and the moves get 300; a wanted
    // height of 120 is granted in full and the moves get 480.
    split_->setSizes({total - room, room});
}

void AnalysisPage::set_progress(int percent) {
    // QProgressBar ignores a value outside its range, so without the clamp a 104 would leave the
    // bar at its previous position instead of full.
    progress_->setValue(std::clamp(percent, 0, 100));
}

// An absent accuracy hides the line without touching the annotations, as a review stopped early
// has moves to show but no accuracy.
void AnalysisPage::set_accuracy(std::optional<double> accuracy) {
    accuracy_ = accuracy;
    update_performance_line();
}

void AnalysisPage::set_review(const QList<review::AnnotatedResult>& annotated) {
    annotated_ = annotated;
    // Must come before refresh_review, which compares the two numbers to decide whether the marks
    // belong to the moves on show. An empty list means no review: the side filter hides and the
    // button offers a first analysis again.
    reviewed_game_ = shown_game_;
    refresh_review();
    update_primary_button();
}

// Sets the marks directly, past the stored review. The next refresh_review for the same game
// replaces them.
void AnalysisPage::set_move_labels(const QList<std::optional<review::MoveLabel>>& labels) {
    move_list_->set_labels(labels);
}

// The label hides when the formatted text is empty, and the card is then checked again because it
// may have nothing left to show.
void AnalysisPage::set_classification(const std::optional<review::ReviewSummary>& summary) {
    const QString text = review::format_summary(summary);
    counts_label_->setText(text);
    counts_label_->setVisible(!text.isEmpty());
    update_summary_card();
}

void AnalysisPage::set_status(const QString& text) {
    status_label_->setText(text);
    status_label_->setVisible(!text.isEmpty());
}

// Locks whatever could change or replace the game during a run, while the side filter stays
// usable. The primary button stays enabled, since it is the way to stop.
void AnalysisPage::set_busy(bool busy) {
    busy_ = busy;
    editor_->setReadOnly(busy);
    import_button_->setEnabled(!busy);
    clear_button_->setEnabled(!busy);
    // Both conditions are needed: without the second, the end of a run would enable a button this
    // page does not offer.
    image_button_->setEnabled(!busy && image_recognition_);
    save_button_->setEnabled(!busy);
    copy_button_->setEnabled(!busy);
    progress_->setVisible(busy);
    if (!busy) {
        // Reset after the run, so the next one does not start with the bar at the old value.
        progress_->setValue(0);
    }
    update_primary_button();
}

// Also serves as the constructor's first fill of all texts. Caption buttons use their text as the
// accessible name; the two icon-only buttons use their tooltip, having no text to read out.
void AnalysisPage::retranslate(const QString& language) {
    language_ = language;
    const auto name = [&](QPushButton* button, const char* key) {
        button->setText(t(key, language));
        button->setAccessibleName(button->text());
    };
    name(import_button_, "btn_open_pgn");
    name(image_button_, "btn_image");
    name(clear_button_, "btn_clear_pgn");
    for (const auto& [button, key] : {std::pair{save_button_, "btn_save_annotated"},
                                      std::pair{copy_button_, "btn_copy_annotated"}}) {
        button->setToolTip(t(key, language));
        button->setAccessibleName(button->toolTip());
    }
    name(side_buttons_[0], "review_side_all");
    name(side_buttons_[1], "review_side_white");
    name(side_buttons_[2], "review_side_black");
    editor_->setPlaceholderText(t("placeholder_pgn", language));
    editor_->setAccessibleName(t("a11y_pgn_editor", language));
    progress_->setAccessibleName(t("a11y_analysis_progress", language));
    side_label_->setText(t("review_side_label", language));
    move_list_->retranslate(language);
    key_moments_->retranslate(language);
    why_panel_->retranslate(language);
    engine_lines_->retranslate(language);
    update_performance_line();
    // Captions of the old language no longer count, so the width is measured again from nothing.
    primary_button_->setMinimumWidth(0);
    update_primary_button();
    // The status arrives as finished text with no key kept, so it can't be put into the new
    // language and is cleared instead.
    set_status({});
}

// One button with two roles, chosen by the busy flag. A click does not change that flag: the owner
// answers the signal and calls set_busy when the run really starts or ends.
void AnalysisPage::on_primary_clicked() {
    if (busy_) {
        emit stop_requested();
        return;
    }
    const QString text = pgn_text();
    if (text.isEmpty()) {
        set_status(t("empty_pgn_error", language_));
        return;
    }
    emit analyze_requested(text);
}

void AnalysisPage::on_side_clicked(int index) {
    // The range is checked before the cast, because a negative id turned into size_t would become
    // a huge index. An id out of range selects no particular side.
    review_side_ =
        index >= 0 && index < int(REVIEW_SIDES.size()) ? REVIEW_SIDES[size_t(index)] : std::nullopt;
    refresh_review();
}

// Recomputes the marks and counts from the stored annotations, so changing the side needs no new
// review. It runs after each new review and each click on a side.
void AnalysisPage::refresh_review() {
    filter_row_->setVisible(!annotated_.isEmpty());
    // After another game was opened the summary stays, but its marks belong to the
    // reviewed game only.
    if (reviewed_game_ == shown_game_) {
        move_list_->set_labels(review::labels_for(annotated_, review_side_));
    }
    if (annotated_.isEmpty()) {
        set_classification(std::nullopt);
    } else {
        set_classification(review::summary_for(annotated_, review_side_));
    }
    update_summary_card();
}

// Derives name, caption, icon and width from the busy flag, the stored review, the theme and the
// language, so it has to be called after a change to any of them. The object name picks the style,
// and repolishing is skipped when it stays the same.
void AnalysisPage::update_primary_button() {
    const QString name = busy_ ? QStringLiteral("dangerButton") : QStringLiteral("primaryButton");
    if (primary_button_->objectName() != name) {
        primary_button_->setObjectName(name);
        repolish(primary_button_);
    }
    // Busy is tested first: while a reviewed game is analysed again, the button has to offer the
    // stop.
    const QString text = busy_                   ? t("btn_stop", language_)
                         : !annotated_.isEmpty() ? t("btn_reanalyze", language_)
                                                 : t("btn_analyze", language_);
    const QIcon icon =
        busy_ ? action_icon(theme_, "stop",
                            {.size = ICON_PIXELS, .color = QColor(danger_color(theme_))})
              : action_icon(theme_, "analyze", {.size = ICON_PIXELS, .on_accent = true});
    // Each caption is put on the real button in turn, as the size hint depends on its font and
    // style. For hints of 90, 118 and 70 the minimum becomes 118 + 4 = 122, so the button keeps
    // its width when the caption changes. The real text must be set after this loop.
    int widest = 0;
    for (const char* key : {"btn_analyze", "btn_reanalyze", "btn_stop"}) {
        primary_button_->setText(t(key, language_));
        widest = std::max(widest, primary_button_->sizeHint().width());
    }
    // Measured in the current style only, so keep the widest seen for this look.
    primary_button_->setMinimumWidth(std::max(primary_button_->minimumWidth(), widest + 4));
    primary_button_->setText(text);
    primary_button_->setAccessibleName(text);
    primary_button_->setIcon(icon);
}

void AnalysisPage::update_performance_line() {
    // Tests whether a value is present, not its size, so an accuracy of 0.0 is still shown.
    if (!accuracy_) {
        accuracy_label_->hide();
        accuracy_label_->clear();
    } else {
        accuracy_label_->setText(t("label_performance", language_,
                                   {{"rating", performance_word(*accuracy_, language_)},
                                    {"accuracy", one_decimal(*accuracy_)}}));
        accuracy_label_->show();
    }
    update_summary_card();
}

void AnalysisPage::update_summary_card() {
    // Asks the labels' own hidden flags. With isVisible, a hidden card would make both labels
    // count as invisible and could never come back.
    summary_card_->setVisible(!accuracy_label_->isHidden() || !counts_label_->isHidden());
}

// Icons are made for one theme, so they are rebuilt on each theme change. The primary button's
// icon also depends on the busy flag and is set in update_primary_button.
void AnalysisPage::update_tool_icons() {
    import_button_->setIcon(action_icon(theme_, "open", {.size = ICON_PIXELS}));
    image_button_->setIcon(action_icon(theme_, "image", {.size = ICON_PIXELS}));
    clear_button_->setIcon(action_icon(theme_, "trash", {.size = ICON_PIXELS}));
    save_button_->setIcon(action_icon(theme_, "save", {.size = ICON_PIXELS}));
    copy_button_->setIcon(action_icon(theme_, "copy", {.size = ICON_PIXELS}));
}

} // namespace tarnwick::gui
