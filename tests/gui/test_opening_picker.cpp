/*
 * Tests the opening picker: a tree of openings grouped by category and family, with a search
 * field, a preview board and a button that accepts the choice. Most tests build the picker from a
 * small fixture and address lines by their index in that list, which stays the same however the
 * tree groups or hides them. Selection, the tree's current item, the labels and the preview must
 * agree after each search, click or key press. One test walks through the shipped catalogue, and
 * another runs the modal dialog from a timer. Moves between items may finish in the event loop, so
 * some checks retry or process events first.
 */
#include "chess/san.h"
#include "core/play/openings.h"
#include "gui/play/opening_picker.h"
#include "gui/play/opening_preview.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using namespace tarnwick;
using namespace tarnwick::play;
using namespace tarnwick::gui;

namespace {

// Builds an opening from moves in SAN, separated by blanks, played from the starting position.
Opening line(const QString& name, const QString& san) {
    chess::Position position;
    std::vector<chess::Move> moves;
    for (const QString& token : san.split(' ', Qt::SkipEmptyParts)) {
        const auto move = chess::parse_san(position, token.toStdString());
        if (!move) {
            qFatal("bad fixture move %s", qPrintable(token));
        }
        // SAN can only be read against the position it is played in, so each move is pushed before
        // the next token is parsed.
        position.push(*move);
        moves.push_back(*move);
    }
    return make_opening(name, moves);
}

// Two Sicilian lines (a family item), one French line (straight under its category), a
// closed line, and a line without a known name.
QList<Opening> fixture() {
    // The tests use these positions as indices: 0 Najdorf, 1 Petrov, 2 Dragon, 3 French, 4 London,
    // 5 the unnamed line. Changing the order breaks them. The Petrov stands between the two
    // Sicilians on purpose for the tests, so catalogue order and tree order differ.
    return {
        line("Sicilian Defense: Najdorf", "e4 c5 Nf3 d6 d4 cxd4 Nxd4 Nf6 Nc3 a6"),
        line("Petrov Defense", "e4 e5 Nf3 Nf6"),
        line("Sicilian Defense: Dragon", "e4 c5 Nf3 d6 d4 cxd4 Nxd4 Nf6 Nc3 g6"),
        line("French Defense: Winawer", "e4 e6 d4 d5 Nc3 Bb4"),
        line("London System", "d4 d5 Bf4"),
        line("Opening 6", "b3"),
    };
}

// Names come out in catalogue order, not tree order. The tooltip is read because it holds the full
// English name in either language, while the item's text may be just the variation or a
// translation.
QStringList visible_leaf_names(const OpeningPicker& picker, int count) {
    QStringList names;
    for (int i = 0; i < count; ++i) {
        if (!picker.leaf(i)->isHidden()) {
            names << picker.leaf(i)->toolTip(0);
        }
    }
    return names;
}

QTreeWidgetItem* top(const OpeningPicker& picker, const QString& text) {
    for (int i = 0; i < picker.tree()->topLevelItemCount(); ++i) {
        if (picker.tree()->topLevelItem(i)->text(0) == text) {
            return picker.tree()->topLevelItem(i);
        }
    }
    return nullptr;
}

void click(QTreeWidget* tree, QTreeWidgetItem* item) {
    // Scrolling has to come before the rectangle is read, since an item outside the viewport could
    // not be hit by the click.
    tree->scrollToItem(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
    QCoreApplication::processEvents();
}

// A widget's double click arrives as press, release, double-click, release.
void double_click(QTreeWidget* tree, QTreeWidgetItem* item) {
    // The position is read once and nothing is scrolled, so the item must already be in view.
    const QPoint at = tree->visualItemRect(item).center();
    QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, at);
}

} // namespace

class TestOpeningPicker : public QObject {
    Q_OBJECT
private slots:
    void tree_groups_by_category_and_family() {
        OpeningPicker picker(fixture(), "en-US", "cburnett", "blue", std::nullopt);
        QTreeWidget* tree = picker.tree();
        // Categories in the order of their first line.
        QStringList categories;
        // Categories are headings: always open at the start, bold, and not selectable, unlike the
        // family items checked further down.
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            categories << tree->topLevelItem(i)->text(0);
            QVERIFY(tree->topLevelItem(i)->isExpanded());
            QVERIFY(!(tree->topLevelItem(i)->flags() & Qt::ItemIsSelectable));
            QVERIFY(tree->topLevelItem(i)->font(0).bold());
        }
        QCOMPARE(categories,
                 QStringList({"Semi-open games", "Open games", "Closed games", "Other"}));

        QTreeWidgetItem* semi = top(picker, "Semi-open games");
        QCOMPARE(semi->childCount(), 2);
        QTreeWidgetItem* sicilian = semi->child(0);
        QCOMPARE(sicilian->text(0), QString("Sicilian Defense"));
        QVERIFY(sicilian->flags() & Qt::ItemIsSelectable);
        QCOMPARE(sicilian->childCount(), 2);
        // Inside a family the item shows just the part after the colon, as the parent already
        // gives the rest; the tooltip keeps the full name.
        QCOMPARE(sicilian->child(0)->text(0), QString("Najdorf"));
        QCOMPARE(sicilian->child(1)->text(0), QString("Dragon"));
        QCOMPARE(sicilian->child(1)->toolTip(0), QString("Sicilian Defense: Dragon"));
        // The first line is shown at the start, so its family is open.
        QVERIFY(sicilian->isExpanded());
        // A family with one line sits under its category with the full name.
        QCOMPARE(semi->child(1)->text(0), QString("French Defense: Winawer"));
        QCOMPARE(semi->child(1)->childCount(), 0);
        QCOMPARE(top(picker, "Other")->child(0)->text(0), QString("Opening 6"));
    }

    void chinese_labels() {
        OpeningPicker picker(fixture(), "zh-CN", "cburnett", "blue", std::nullopt);
        QTreeWidgetItem* semi = top(picker, "半开放性开局");
        QVERIFY(semi);
        // Category, family and variation are each translated, and a line that stands alone joins
        // the two translated parts with a full-width colon.
        QCOMPARE(semi->child(0)->text(0), QString("西西里防御"));
        QCOMPARE(semi->child(0)->child(0)->text(0), QString("纳伊多夫变例"));
        QCOMPARE(semi->child(1)->text(0), QString("法兰西防御：维纳维尔变例"));
        // The subtitle gives the English name outside English.
        QCOMPARE(picker.name_label()->text(), QString("西西里防御：纳伊多夫变例"));
        QCOMPARE(picker.meta_label()->text(), QString("Sicilian Defense: Najdorf"));
    }

    void search_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("visible");
        const QStringList najdorf{"Sicilian Defense: Najdorf"};
        // The search looks at the English names even when the interface is Chinese, and at the
        // translated ones as well, as the next row shows.
        QTest::newRow("english name in Chinese") << "zh-CN"
                                                 << "najdorf" << najdorf;
        QTest::newRow("chinese name") << "zh-CN"
                                      << "纳伊多夫" << najdorf;
        QTest::newRow("blanks and case") << "en-US"
                                         << "  NAJDORF " << najdorf;
        // The query also matches category titles, in which case all the lines under that category
        // stay visible.
        QTest::newRow("category title") << "en-US"
                                        << "closed games" << QStringList{"London System"};
        QTest::newRow("open games also matches semi-open")
            << "en-US"
            << "open games"
            << QStringList{"Sicilian Defense: Najdorf", "Petrov Defense",
                           "Sicilian Defense: Dragon", "French Defense: Winawer"};
        QTest::newRow("chinese category title") << "zh-CN"
                                                << "封闭" << QStringList{"London System"};
    }

    void search() {
        QFETCH(QString, language);
        QFETCH(QString, query);
        QFETCH(QStringList, visible);
        const QList<Opening> openings = fixture();
        OpeningPicker picker(openings, language, "cburnett", "blue", std::nullopt);
        picker.search_field()->setText(query);
        QCOMPARE(visible_leaf_names(picker, openings.size()), visible);
        // The first match is shown, and every visible group is open.
        QCOMPARE(picker.selected_opening()->name, visible.first());
        // The index and the tree's current item are kept separately visible to callers and must
        // point to the same line.
        QCOMPARE(picker.tree()->currentItem(), picker.leaf(*picker.selected_index()));
        for (int i = 0; i < picker.tree()->topLevelItemCount(); ++i) {
            QTreeWidgetItem* group = picker.tree()->topLevelItem(i);
            // Expansion must match visibility exactly, so a match is not left out of sight in a
            // closed group.
            QCOMPARE(group->isExpanded(), !group->isHidden());
        }
    }

    void no_match_then_clear() {
        OpeningPicker picker(fixture(), "en-US", "cburnett", "blue", "London System");
        picker.search_field()->setText("zzz");
        for (int i = 0; i < picker.tree()->topLevelItemCount(); ++i) {
            QVERIFY(picker.tree()->topLevelItem(i)->isHidden());
        }
        QVERIFY(!picker.selected_index());
        QVERIFY(!picker.use_button()->isEnabled());
        QCOMPARE(picker.name_label()->text(), QString("No matching openings"));
        QVERIFY(picker.meta_label()->text().isEmpty());
        QVERIFY(picker.moves_label()->text().isEmpty());
        // With no selection the board goes back to the starting position and drops its last-move
        // marking, so no stale opening stays on show.
        QCOMPARE(picker.preview()->position().fen(), std::string(chess::STARTING_FEN));
        QVERIFY(!picker.preview()->last_move());

        picker.search_field()->clear();
        QCOMPARE(picker.selected_index(), std::optional<int>(0));
        QVERIFY(picker.use_button()->isEnabled());
        QVERIFY(!picker.leaf(0)->isHidden());
        // Families close again, except the one holding the selection.
        QVERIFY(picker.leaf(0)->parent()->isExpanded());
        QVERIFY(top(picker, "Open games")->isExpanded());
    }

    void clearing_keeps_the_selection() {
        OpeningPicker picker(fixture(), "en-US", "cburnett", "blue", std::nullopt);
        // Only the Dragon matches, so the search itself moves the selection from 0 to 2. Unlike
        // after a search without a match, clearing must keep that selection and leave its family
        // open.
        picker.search_field()->setText("dragon");
        QCOMPARE(picker.selected_index(), std::optional<int>(2));
        picker.search_field()->clear();
        QCOMPARE(picker.selected_index(), std::optional<int>(2));
        QCOMPARE(picker.tree()->currentItem(), picker.leaf(2));
        QVERIFY(picker.leaf(2)->parent()->isExpanded());
    }

    void initial_selection_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("index");
        QTest::newRow("current line") << "Sicilian Defense: Dragon" << 2;
        // A name that is not in the catalogue is treated like no name at all: the first line is
        // selected.
        QTest::newRow("unknown name") << "Grob Opening" << 0;
        QTest::newRow("no name") << "" << 0;
    }

    void initial_selection() {
        QFETCH(QString, name);
        QFETCH(int, index);
        OpeningPicker picker(fixture(), "en-US", "cburnett", "blue",
                             name.isEmpty() ? std::nullopt : std::optional<QString>(name));
        QCOMPARE(picker.selected_index(), std::optional<int>(index));
        QCOMPARE(picker.tree()->currentItem(), picker.leaf(index));
        // A line inside a family would be hidden if the family stayed closed, so the initial
        // selection has to open its parent.
        QVERIFY(picker.leaf(index)->parent()->isExpanded());
        QVERIFY(picker.use_button()->isEnabled());
        QCOMPARE(picker.moves_label()->text(), opening_san(fixture()[index]));
    }

    void every_shipped_line_is_found_by_its_name_and_marks_its_last_move() {
        const QList<Opening> openings = load_openings();
        QVERIFY(!openings.isEmpty());
        QSet<QString> names;
        for (int i = 0; i < openings.size(); ++i) {
            // The Play page finds its choice again by name, so names must not repeat.
            QVERIFY2(!names.contains(openings[i].name), qPrintable(openings[i].name));
            names.insert(openings[i].name);
            // The lookup uses the catalogue's English name although the picker runs in Chinese, so
            // the language must not affect how a line is found.
            OpeningPicker picker(openings, "zh-CN", "cburnett", "blue", openings[i].name);
            QCOMPARE(picker.selected_index(), std::optional<int>(i));
            // Taking the last move requires that every shipped line has at least one.
            const chess::Move last = openings[i].moves.back();
            int tinted = 0;
            for (chess::Square square = 0; square < 64; ++square) {
                tinted += picker.preview()->is_tinted(square) ? 1 : 0;
            }
            // Exactly two tinted squares, together with the check that both ends of the last move
            // are tinted, rules out marks left elsewhere on the board.
            QCOMPARE(tinted, 2);
            QVERIFY(picker.preview()->is_tinted(last.from) && picker.preview()->is_tinted(last.to));
            // The line is replayed from the start independently of the preview, so the full FEN
            // comparison covers side to move, castling rights and counters as well as the pieces.
            chess::Position end;
            for (const chess::Move& move : openings[i].moves) {
                end.push(move);
            }
            QCOMPARE(picker.preview()->position().fen(), end.fen());
        }
    }

    void group_items_lead_to_their_first_line() {
        // London is selected first so that the click on the Sicilian family has to change the
        // selection.
        OpeningPicker picker(fixture(), "en-US", "cburnett", "blue", "London System");
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        QTreeWidget* tree = picker.tree();
        QTreeWidgetItem* sicilian = top(picker, "Semi-open games")->child(0);

        // A click on a family opens it and shows its first line.
        click(tree, sicilian);
        // The jump from the family to its first line may come after the click has been handled, so
        // the check retries.
        QTRY_COMPARE(tree->currentItem(), picker.leaf(0));
        QVERIFY(sicilian->isExpanded());
        // The family may be current for a moment, but just the line may end up selected.
        QCOMPARE(tree->selectedItems(), QList<QTreeWidgetItem*>{picker.leaf(0)});

        // Setting a category current walks through the family to its first line.
        tree->setCurrentItem(top(picker, "Semi-open games"));
        QTRY_COMPARE(tree->currentItem(), picker.leaf(0));

        // Down from the Petrov (the open-games line above) lands on the closed category and
        // goes on into it.
        click(tree, picker.leaf(1));
        QCOMPARE(picker.selected_index(), std::optional<int>(1));
        // The tree below the Petrov reads "Closed games", then London. The heading cannot be
        // chosen, so Down has to carry on to index 4.
        QTest::keyClick(tree, Qt::Key_Down);
        QTRY_COMPARE(tree->currentItem(), picker.leaf(4));
    }

    void up_never_traps_the_keyboard() {
        OpeningPicker picker(fixture(), "en-US", "cburnett", "blue", "Sicilian Defense: Dragon");
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        QTreeWidget* tree = picker.tree();
        tree->setFocus();
        QTest::keyClick(tree, Qt::Key_Up);
        QCOMPARE(tree->currentItem(), picker.leaf(0));
        // From a family's first line Up leaves the family and its category behind: the
        // first line of the catalogue has nothing above it and stays.
        QTest::keyClick(tree, Qt::Key_Up);
        QCoreApplication::processEvents();
        QCOMPARE(tree->currentItem(), picker.leaf(0));

        // From the London line (under "Closed games") Up reaches the Petrov line above.
        picker.search_field()->setText("");
        tree->setCurrentItem(picker.leaf(4));
        // The item directly above London is its own heading. If Up followed the rule that a
        // heading leads to its first line, it would come straight back to London, so moving up has
        // to pass the heading.
        QTest::keyClick(tree, Qt::Key_Up);
        QCoreApplication::processEvents();
        QCOMPARE(tree->currentItem(), picker.leaf(1));
        // From the Petrov, the line above is the French one, inside the semi-open group.
        QTest::keyClick(tree, Qt::Key_Up);
        QCoreApplication::processEvents();
        QCOMPARE(tree->currentItem(), picker.leaf(3));
        // From the French line, the collapsed Sicilian family above opens at its first line.
        top(picker, "Semi-open games")->child(0)->setExpanded(false);
        // With the family closed, the item above the French line is the family itself. Moving onto
        // it gives its first line, Najdorf, and not the nearer Dragon.
        QTest::keyClick(tree, Qt::Key_Up);
        QTRY_COMPARE(tree->currentItem(), picker.leaf(0));
    }

    void accepting_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("expected");
        QTest::newRow("search and Enter") << "enter"
                                          << "Sicilian Defense: Najdorf";
        QTest::newRow("double-click a line") << "double-click line"
                                             << "French Defense: Winawer";
        QTest::newRow("use button") << "button"
                                    << "Petrov Defense";
        QTest::newRow("double-click a group") << "double-click group"
                                              << "";
        QTest::newRow("cancel") << "cancel"
                                << "";
    }

    void accepting() {
        QFETCH(QString, how);
        QFETCH(QString, expected);
        // The dialog call further down blocks in its own event loop, so the steps are queued first
        // and run once that loop is going. The case name is captured by value.
        QTimer::singleShot(0, [how] {
            auto* picker = qobject_cast<OpeningPicker*>(QApplication::activeModalWidget());
            QVERIFY(picker);
            QVERIFY(QTest::qWaitForWindowExposed(picker));
            QTreeWidget* tree = picker->tree();
            if (how == "enter") {
                // The search field must have the focus as soon as the dialog opens, so the user
                // can type straight away.
                QCOMPARE(QApplication::focusWidget(), picker->search_field());
                QTest::keyClicks(picker->search_field(), "najdorf");
                // Enter in the search field accepts the line that the search has just selected,
                // without a trip to the tree.
                QTest::keyClick(picker->search_field(), Qt::Key_Return);
            } else if (how == "double-click line") {
                double_click(tree, picker->leaf(3));
            } else if (how == "button") {
                picker->tree()->setCurrentItem(picker->leaf(1));
                QTest::mouseClick(picker->use_button(), Qt::LeftButton);
            } else if (how == "double-click group") {
                QTreeWidgetItem* group = top(*picker, "Open games");
                double_click(tree, group);
                QCoreApplication::processEvents();
                // A double click on a group must neither accept nor close the dialog. It is then
                // rejected by hand, since otherwise the blocking call would not return.
                QVERIFY(picker->isVisible());
                picker->reject();
            } else {
                picker->reject();
            }
        });
        // Returns only after the queued steps have accepted or rejected the dialog; rejecting
        // gives no opening.
        const std::optional<Opening> chosen =
            choose_opening_dialog(nullptr, fixture(), "en-US", "cburnett", "blue");
        QCOMPARE(chosen ? chosen->name : QString(), expected);
    }

    void empty_catalogue_can_only_be_cancelled() {
        OpeningPicker picker({}, "en-US", "cburnett", "blue", std::nullopt);
        QCOMPARE(picker.tree()->topLevelItemCount(), 0);
        QVERIFY(!picker.selected_index());
        QVERIFY(!picker.use_button()->isEnabled());
        QVERIFY(picker.name_label()->text().isEmpty());
        QCOMPARE(picker.preview()->position().fen(), std::string(chess::STARTING_FEN));
        // Typing and clearing takes the same path that normally selects the first line again,
        // which must cope with there being none.
        picker.search_field()->setText("x");
        picker.search_field()->clear();
        QVERIFY(!picker.use_button()->isEnabled());
    }

    void every_control_has_an_accessible_name() {
        OpeningPicker picker(fixture(), "zh-CN", "cburnett", "blue", std::nullopt);
        // The search covers nested children too, so controls added later are checked without being
        // listed here. The class name in the message points to the one at fault.
        for (QWidget* control : picker.findChildren<QWidget*>()) {
            if (qobject_cast<QAbstractButton*>(control) || qobject_cast<QLineEdit*>(control) ||
                qobject_cast<QTreeWidget*>(control)) {
                QVERIFY2(!control->accessibleName().isEmpty(), control->metaObject()->className());
            }
        }
    }
};

// Supplies main with a QApplication and runs the private slots. The moc file has to be included
// below because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestOpeningPicker)
#include "test_opening_picker.moc"
