/*
 * Lets the player choose an opening from a searchable tree with a preview of the position.
 * build_tree turns the list into categories, families and leaves; a leaf stores its index into
 * openings_, and selected_ holds the index being previewed. Moving through the tree leads to
 * on_current_changed and from there to show_opening, which fills the preview and enables the use
 * button. Searching hides leaves and moves the selection to the first match. The dialog's result
 * is read through selected_opening, and choose_opening_dialog wraps the whole exchange in one
 * modal call.
 */
#include "gui/play/opening_picker.h"

#include "app/i18n.h"
#include "gui/play/opening_preview.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <map>
#include <utility>

namespace tarnwick::gui {

namespace {

// The opening's index in openings_. Only leaves carry it, and is_leaf relies on that.
constexpr int INDEX_ROLE = Qt::UserRole;
// The lower-case text a leaf is searched by, prepared once so that typing only compares strings.
constexpr int SEARCH_ROLE = Qt::UserRole + 1;

bool english(const QString& language) {
    return language == QLatin1String(LANGUAGE_EN);
}

// An empty category becomes "other", which also completes the message key "opening_group_other".
QString category_of(const play::Opening& opening) {
    return opening.category.isEmpty() ? QStringLiteral("other") : opening.category;
}

// An opening without a family is grouped under its own name, so it normally stands alone.
QString family_key(const play::Opening& opening) {
    return opening.family.isEmpty() ? opening.name : opening.family;
}

QString first_filled(std::initializer_list<QString> candidates) {
    for (const QString& text : candidates) {
        if (!text.isEmpty()) {
            return text;
        }
    }
    return {};
}

QString family_label(const play::Opening& o, const QString& language) {
    return english(language) ? first_filled({o.family, o.name})
                             : first_filled({o.family_zh, o.family, o.name});
}

// Outside English a variation without a translation falls back to its untranslated name before any
// full opening name is tried.
QString variation_label(const play::Opening& o, const QString& language) {
    return english(language) ? first_filled({o.variation, o.name})
                             : first_filled({o.variation_zh, o.variation, o.name_zh, o.name});
}

// Takes the names in both languages whatever the interface language is, so a player can type
// either. The category's title is included, which lets a search for it find all its openings.
QString search_text(const play::Opening& o, const QString& language) {
    QStringList parts;
    for (const QString& text : {o.name, o.name_zh, o.family, o.family_zh, o.variation,
                                o.variation_zh, t("opening_group_" + category_of(o), language)}) {
        if (!text.isEmpty()) {
            parts << text;
        }
    }
    return parts.join(' ').toLower();
}

bool is_leaf(const QTreeWidgetItem* item) {
    // Tests whether an index is present, not its value, so the opening with index 0 counts as a
    // leaf too.
    return item && item->data(0, INDEX_ROLE).isValid();
}

QTreeWidgetItem* first_visible_child(QTreeWidgetItem* item) {
    for (int i = 0; i < item->childCount(); ++i) {
        if (!item->child(i)->isHidden()) {
            return item->child(i);
        }
    }
    return nullptr;
}

// An item without children counts as having all of them hidden.
bool all_children_hidden(const QTreeWidgetItem* item) {
    for (int i = 0; i < item->childCount(); ++i) {
        if (!item->child(i)->isHidden()) {
            return false;
        }
    }
    return true;
}

bool is_ancestor(const QTreeWidgetItem* ancestor, const QTreeWidgetItem* item) {
    // The walk starts at the parent, so an item is not its own ancestor, and a null item has none.
    for (const QTreeWidgetItem* up = item ? item->parent() : nullptr; up; up = up->parent()) {
        if (up == ancestor) {
            return true;
        }
    }
    return false;
}

} // namespace

// Builds the widgets, then the tree, then the connections, and chooses the first opening last. The
// list is kept in openings_ in its given order, because the leaves refer to it by index.
OpeningPicker::OpeningPicker(QList<play::Opening> openings, QString language,
                             const QString& piece_set, const QString& board_theme,
                             const std::optional<QString>& selected_name, QWidget* parent)
    : QDialog(parent), openings_(std::move(openings)), language_(std::move(language)) {
    setWindowTitle(t("opening_picker_title", language_));
    setMinimumSize(860, 600);
    resize(900, 620);
    setSizeGripEnabled(false);

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(18, 18, 18, 18);
    outer->setSpacing(16);

    auto* left = new QVBoxLayout;
    left->setSpacing(10);
    search_ = new QLineEdit(this);
    search_->setPlaceholderText(t("opening_search_placeholder", language_));
    search_->setAccessibleName(t("opening_search_placeholder", language_));
    search_->setClearButtonEnabled(true);
    // The clear button is a child that exists only after setClearButtonEnabled, so it is looked up
    // here to give it a name.
    for (QToolButton* clear : search_->findChildren<QToolButton*>()) {
        clear->setAccessibleName(t("btn_clear_pgn", language_));
    }
    tree_ = new QTreeWidget(this);
    tree_->setAccessibleName(t("opening_picker_title", language_));
    tree_->setHeaderHidden(true);
    tree_->setIndentation(14);
    tree_->setAnimated(true);
    tree_->setUniformRowHeights(true);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Lets eventFilter see the tree's key presses before the tree does.
    tree_->installEventFilter(this);
    left->addWidget(search_);
    left->addWidget(tree_, 1);

    auto* right = new QVBoxLayout;
    right->setSpacing(10);
    auto* preview_card = new QFrame(this);
    preview_card->setObjectName("previewCard");
    auto* preview_layout = new QVBoxLayout(preview_card);
    preview_layout->setContentsMargins(14, 14, 14, 14);
    preview_ = new OpeningPreview(preview_card);
    preview_->set_piece_set(piece_set);
    preview_->set_board_theme(board_theme);
    preview_layout->addWidget(preview_, 0, Qt::AlignCenter);
    name_ = new QLabel(this);
    name_->setObjectName("pickerName");
    name_->setWordWrap(true);
    meta_ = new QLabel(this);
    meta_->setObjectName("pickerMeta");
    meta_->setWordWrap(true);
    auto* moves_card = new QFrame(this);
    moves_card->setObjectName("movesCard");
    auto* moves_layout = new QVBoxLayout(moves_card);
    moves_layout->setContentsMargins(12, 10, 12, 10);
    moves_layout->setSpacing(4);
    auto* caption = new QLabel(t("opening_moves_label", language_), moves_card);
    caption->setObjectName("fieldLabel");
    moves_ = new QLabel(moves_card);
    moves_->setObjectName("movesText");
    moves_->setWordWrap(true);
    moves_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    moves_layout->addWidget(caption);
    moves_layout->addWidget(moves_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    use_button_ = new QPushButton(t("opening_picker_use", language_), this);
    use_button_->setObjectName("primaryButton");
    use_button_->setAccessibleName(use_button_->text());
    use_button_->setDefault(true);
    // Stays disabled until show_opening has something to use.
    use_button_->setEnabled(false);
    auto* cancel = new QPushButton(t("btn_no", language_), this);
    cancel->setAccessibleName(cancel->text());
    // Without this, the cancel button would become the default when focused and take Enter from
    // the use button.
    cancel->setAutoDefault(false);
    buttons->addWidget(use_button_);
    buttons->addWidget(cancel);
    connect(use_button_, &QPushButton::clicked, this, [this] {
        if (selected_) {
            accept();
        }
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    right->addWidget(preview_card, 0, Qt::AlignHCenter);
    right->addWidget(name_);
    right->addWidget(meta_);
    right->addWidget(moves_card);
    right->addStretch(1);
    right->addLayout(buttons);

    outer->addLayout(left, 1);
    outer->addLayout(right, 1);

    // Built before the signals are connected, so filling the tree sets off no selection handling.
    // The initial choice below comes after them and passes through the usual path.
    build_tree();
    connect(tree_, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current) { on_current_changed(current); });
    connect(tree_, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem* item) { accept_item(item); });
    connect(search_, &QLineEdit::textChanged, this, &OpeningPicker::on_search);

    // Falls back to the first leaf, which belongs to openings_[0], when no name is given or the
    // name is not in the list.
    QTreeWidgetItem* initial = leaves_.empty() ? nullptr : leaves_.front();
    if (selected_name) {
        for (int i = 0; i < openings_.size(); ++i) {
            if (openings_[i].name == *selected_name) {
                initial = leaf_by_index_.value(i);
                break;
            }
        }
    }
    if (initial) {
        make_current(initial);
    } else {
        preview_->set_position(chess::Position(), std::nullopt);
    }
    search_->setFocus();
}

// Empty when nothing is selected, as after a search without matches. Otherwise it returns a copy
// that remains valid after the dialog is gone.
std::optional<play::Opening> OpeningPicker::selected_opening() const {
    if (!selected_ || *selected_ < 0 || *selected_ >= openings_.size()) {
        return std::nullopt;
    }
    return openings_[*selected_];
}

// Works in two passes: the first counts the openings in each family, since the second must know at
// the first member whether the family needs a heading. Headings appear in the order in which their
// first opening occurs in the list.
void OpeningPicker::build_tree() {
    std::map<std::pair<QString, QString>, int> counts;
    for (const play::Opening& opening : openings_) {
        ++counts[{category_of(opening), family_key(opening)}];
    }
    QHash<QString, QTreeWidgetItem*> category_items;
    std::map<std::pair<QString, QString>, QTreeWidgetItem*> family_items;
    for (int i = 0; i < openings_.size(); ++i) {
        const play::Opening& opening = openings_[i];
        const QString category = category_of(opening);
        // A reference to the slot in the hash, null on first use, so the assignment below also
        // stores the new item for later openings.
        QTreeWidgetItem*& category_item = category_items[category];
        if (!category_item) {
            category_item = new QTreeWidgetItem(tree_);
            category_item->setText(0, t("opening_group_" + category, language_));
            QFont bold = category_item->font(0);
            bold.setBold(true);
            category_item->setFont(0, bold);
            // Enabled but not selectable: a category is a heading and not a choice.
            category_item->setFlags(Qt::ItemIsEnabled);
            categories_.push_back(category_item);
        }
        // The category is part of the key, so a family name found in two categories gets separate
        // headings.
        const std::pair<QString, QString> key{category, family_key(opening)};
        QTreeWidgetItem* leaf = nullptr;
        // Three openings of one family in a category get a heading with three variations under it.
        // A single one is placed directly under the category with its full display name, which
        // saves opening a group for one line.
        if (counts[key] > 1) {
            QTreeWidgetItem*& family_item = family_items[key];
            if (!family_item) {
                family_item = new QTreeWidgetItem(category_item);
                family_item->setText(0, family_label(opening, language_));
                family_item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
                families_.push_back(family_item);
            }
            leaf = new QTreeWidgetItem(family_item);
            leaf->setText(0, variation_label(opening, language_));
        } else {
            leaf = new QTreeWidgetItem(category_item);
            leaf->setText(0, play::opening_display_name(opening, language_));
        }
        leaf->setData(0, INDEX_ROLE, i);
        leaf->setData(0, SEARCH_ROLE, search_text(opening, language_));
        leaf->setToolTip(0, opening.name);
        leaves_.push_back(leaf);
        // Found by index later, when a name is preselected or a search is cleared.
        leaf_by_index_.insert(i, leaf);
    }
    for (QTreeWidgetItem* item : categories_) {
        item->setExpanded(true);
    }
    for (QTreeWidgetItem* item : families_) {
        item->setExpanded(false);
    }
}

// A leaf is shown at once. A heading is opened, and the selection moves on to its first visible
// child; if that is a heading too, the same steps run again until a leaf is reached.
void OpeningPicker::on_current_changed(QTreeWidgetItem* current) {
    if (!current) {
        return;
    }
    if (is_leaf(current)) {
        show_opening(current->data(0, INDEX_ROLE).toInt());
        return;
    }
    current->setExpanded(true);
    // The view finishes its own selection after this signal (a click selects what was
    // pressed), so the step into the group comes after it.
    QTimer::singleShot(0, this, [this, current] {
        // The selection may have moved before the timer fires, and this step must not pull it
        // back.
        if (tree_->currentItem() != current) {
            return;
        }
        if (QTreeWidgetItem* child = first_visible_child(current)) {
            tree_->setCurrentItem(child);
            tree_->scrollToItem(child);
        }
    });
}

// Opens all headings above the item before selecting it, so that it can be scrolled to.
void OpeningPicker::make_current(QTreeWidgetItem* item) {
    for (QTreeWidgetItem* up = item->parent(); up; up = up->parent()) {
        up->setExpanded(true);
    }
    tree_->setCurrentItem(item);
    tree_->scrollToItem(item);
    const int index = item->data(0, INDEX_ROLE).toInt();
    // Selecting normally shows the opening through currentItemChanged, but that signal does not
    // come if the item was current already. This covers that case without drawing twice.
    if (selected_ != index) {
        show_opening(index);
    }
}

// Replays the moves on a fresh position and previews the result. An index out of range leaves
// everything as it was.
void OpeningPicker::show_opening(int index) {
    if (index < 0 || index >= openings_.size()) {
        return;
    }
    const play::Opening& opening = openings_[index];
    chess::Position position;
    std::optional<chess::Move> last;
    for (const chess::Move& move : opening.moves) {
        if (!position.is_legal(move)) {
            // Stops at the first illegal move. If the third of five moves is illegal, the board
            // shows the position after two, with the second marked as the last.
            break;
        }
        position.push(move);
        last = move;
    }
    preview_->set_position(position, last);
    name_->setText(play::opening_display_name(opening, language_));
    // In English the second line names the category; in other languages it gives the untranslated
    // name below the translated one.
    meta_->setText(english(language_) ? t("opening_group_" + category_of(opening), language_)
                                      : opening.name);
    moves_->setText(play::opening_san(opening));
    // The card keeps the height it had for the old text unless told its own changed.
    moves_->parentWidget()->updateGeometry();
    preview_->setAccessibleName(name_->text());
    selected_ = index;
    use_button_->setEnabled(true);
}

// Clears the choice along with the texts and the board, so that neither the button nor
// selected_opening can return an opening that is no longer listed.
void OpeningPicker::show_empty() {
    selected_.reset();
    use_button_->setEnabled(false);
    name_->setText(t("opening_no_results", language_));
    meta_->clear();
    moves_->clear();
    preview_->set_position(chess::Position(), std::nullopt);
    preview_->setAccessibleName({});
}

// Filters by a plain substring, ignoring case and outer spaces; a query of spaces alone counts as
// empty. With a query it opens the groups that have matches and selects the first one. Without a
// query it restores the usual folding and returns to the selected opening.
void OpeningPicker::on_search(const QString& text) {
    const QString query = text.trimmed().toLower();
    for (QTreeWidgetItem* leaf : leaves_) {
        leaf->setHidden(!query.isEmpty() && !leaf->data(0, SEARCH_ROLE).toString().contains(query));
    }
    for (QTreeWidgetItem* family : families_) {
        // Families come after the leaves and categories after the families, because a heading's
        // visibility follows from children already settled.
        family->setHidden(all_children_hidden(family));
    }
    for (QTreeWidgetItem* category : categories_) {
        category->setHidden(all_children_hidden(category));
    }
    if (!query.isEmpty()) {
        for (QTreeWidgetItem* group : categories_) {
            group->setExpanded(!group->isHidden());
        }
        for (QTreeWidgetItem* group : families_) {
            group->setExpanded(!group->isHidden());
        }
        // leaves_ follows the order of openings_, so the first match is the earliest in the list,
        // which need not be the topmost row.
        for (QTreeWidgetItem* leaf : leaves_) {
            if (!leaf->isHidden()) {
                make_current(leaf);
                return;
            }
        }
        // Drops the current item so the selection does not stay on a hidden row.
        // on_current_changed ignores the null, and show_empty resets the rest.
        tree_->setCurrentItem(nullptr);
        show_empty();
        return;
    }
    for (QTreeWidgetItem* family : families_) {
        family->setExpanded(false);
    }
    for (QTreeWidgetItem* category : categories_) {
        category->setExpanded(true);
    }
    // Happens after a search without matches has been cleared: show_empty dropped the selection,
    // so the first opening is chosen anew.
    if (!selected_) {
        if (leaves_.empty()) {
            show_empty();
        } else {
            make_current(leaves_.front());
        }
        return;
    }
    if (QTreeWidgetItem* leaf = leaf_by_index_.value(*selected_)) {
        // The families were just folded, so the one that holds the selected leaf is opened again.
        if (leaf->parent()) {
            leaf->parent()->setExpanded(true);
        }
        tree_->setCurrentItem(leaf);
        tree_->scrollToItem(leaf);
    }
}

// From the first variation of a family, the rows above may be the family heading and then its
// category; both are skipped and the row before them becomes current. If that row is another
// heading, on_current_changed steps into it. With nothing but ancestors above, the selection
// stays.
void OpeningPicker::move_up() {
    QTreeWidgetItem* current = tree_->currentItem();
    if (!current) {
        return;
    }
    // A group above the current line is its own family or category, which would only lead
    // back down to where the player came from; step past it to the line before.
    for (QTreeWidgetItem* above = tree_->itemAbove(current); above;
         above = tree_->itemAbove(above)) {
        if (!is_ancestor(above, current)) {
            tree_->setCurrentItem(above);
            tree_->scrollToItem(above);
            return;
        }
    }
}

bool OpeningPicker::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tree_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Up && key->modifiers() == Qt::NoModifier) {
            move_up();
            // The key is used up even when there was no row to move to; otherwise the tree would
            // step onto the heading by itself.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void OpeningPicker::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The tree measures its uniform row height once, before the style sheet reaches it, so
    // the rows come out short on the first open unless they are measured again now.
    QTimer::singleShot(0, this, [this] {
        tree_->doItemsLayout();
        // Comes after the new layout, since scrolling depends on the row heights.
        bring_selection_into_view();
    });
}

// Tries to keep the headings in sight as well as the selected row. It scrolls the outermost one to
// the top and stops if the row fits below it, then tries the next one in. If none of them works,
// the row alone is centred.
void OpeningPicker::bring_selection_into_view() {
    QTreeWidgetItem* current = tree_->currentItem();
    if (!current) {
        return;
    }
    QList<QTreeWidgetItem*> headings;
    for (QTreeWidgetItem* up = current->parent(); up; up = up->parent()) {
        // Prepending puts the category before the family, so the attempt that shows the most
        // context comes first.
        headings.prepend(up);
    }
    const QRect viewport = tree_->viewport()->rect();
    for (QTreeWidgetItem* heading : headings) {
        tree_->scrollToItem(heading, QAbstractItemView::PositionAtTop);
        if (viewport.contains(tree_->visualItemRect(current))) {
            return;
        }
    }
    tree_->scrollToItem(current, QAbstractItemView::PositionAtCenter);
}

// Handles activation, such as Enter or a double click. Headings are ignored, so activating one
// does not close the dialog.
void OpeningPicker::accept_item(QTreeWidgetItem* item) {
    if (!is_leaf(item)) {
        return;
    }
    // Makes the activated item the selected one before accepting, whatever was previewed until
    // then.
    show_opening(item->data(0, INDEX_ROLE).toInt());
    accept();
}

// Blocks until the dialog closes. Cancelling gives an empty result, which the caller can tell
// apart from a chosen opening.
std::optional<play::Opening>
choose_opening_dialog(QWidget* parent, const QList<play::Opening>& openings,
                      const QString& language, const QString& piece_set, const QString& board_theme,
                      const std::optional<QString>& selected_name) {
    OpeningPicker picker(openings, language, piece_set, board_theme, selected_name, parent);
    if (picker.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return picker.selected_opening();
}

} // namespace tarnwick::gui
