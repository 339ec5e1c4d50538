/*
 * Drives a real ChatPage with simulated keys, clicks and streamed chunks, then checks its signals,
 * its list of entries and the bubbles it draws. The tests build their page through ShownPage,
 * apart from the screenshots, which place it in a host panel. Text goes in through append_user,
 * append_chunk, append_notice and show_error, and comes back through entries() and
 * current_reply(). A bubble offers its raw Markdown as text() and the rendered words as
 * plain_text(), and several tests depend on that difference. Clicks inside a bubble are aimed with
 * point_of, which needs a bubble that has been laid out.
 */
#include "app/i18n.h"
#include "gui/analysis/chat_bubble.h"
#include "gui/analysis/chat_page.h"
#include "gui/look/theme.h"
#include "support/http_test_server.h"
#include "support/screenshot.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDesktopServices>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextTable>

using namespace tarnwick;
using namespace tarnwick::gui;

namespace {

// Receives the links that the page hands to the desktop, in place of the browser.
class LinkCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // This has to stay a slot called open: QDesktopServices::setUrlHandler takes the method by
    // name and invokes it through the meta-object system, so a rename would break the test at run
    // time and not at build time.
    void open(const QUrl& url) { opened << url; }
};

// Holds a page that is already in English, sized and exposed, so a test can send it input and
// measure it at once. The language is set first because button() finds its target by the visible
// label.
struct ShownPage {
    ChatPage page;
    explicit ShownPage(QSize size = {460, 560}) {
        page.retranslate("en-US");
        page.resize(size);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
    }
    QLineEdit* input() const { return page.findChild<QLineEdit*>(); }
    // Matches the whole label in the language now shown, so "Send" finds nothing while the page is
    // in Chinese. The result is then null, and the callers use it without a check.
    QPushButton* button(const QString& text) const {
        for (QPushButton* b : page.findChildren<QPushButton*>()) {
            if (b->text() == text) {
                return b;
            }
        }
        return nullptr;
    }
    QScrollArea* area() const { return page.findChild<QScrollArea*>(); }
};

bool has_image(const QTextDocument& document) {
    // An inline picture is stored in the document as a fragment with an image format, so every
    // fragment of every block is looked at until one is found.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().isImageFormat()) {
                return true;
            }
        }
    }
    return false;
}

bool has_table(const QTextDocument& document) {
    // Looks at the direct children of the root frame, which is where a top-level table sits. A
    // table nested inside another frame would not be found.
    for (QTextFrame* frame : document.rootFrame()->childFrames()) {
        if (qobject_cast<QTextTable*>(frame)) {
            return true;
        }
    }
    return false;
}

// Where `word` sits in a bubble, in the bubble's own coordinates.
QPoint point_of(const ChatBubble& bubble, const QString& word) {
    // One past the first letter, so the point falls inside the word and not on its left edge. The
    // first occurrence counts. A word that is absent gives -1 + 1 = 0, the start of the text, so
    // callers must pass a word that the bubble shows.
    const int position = bubble.plain_text().indexOf(word) + 1;
    QTextCursor cursor(bubble.document());
    cursor.setPosition(position);
    const QTextBlock block = cursor.block();
    // Text lines count positions from the start of their block, so the block's own position is
    // taken off. For a block that starts at 40, document position 45 becomes 5.
    const QTextLine line = block.layout()->lineForTextPosition(position - block.position());
    const QPointF origin = bubble.document()->documentLayout()->blockBoundingRect(block).topLeft();
    const qreal x = line.cursorToX(position - block.position());
    // line.y() is relative to the block and origin to the document. The last term moves the point
    // from the document into the bubble, whose text starts 13 pixels in and 9 down.
    return (origin + QPointF(x, line.y() + line.height() / 2)).toPoint() + QPoint(13, 9);
}

// Reads the counter out of the status line: "Thinking... (0.5s)" gives 0.5. Any other text, the
// empty status included, gives -1, which fails the comparisons in the streaming test because they
// start at 0.0.
double thinking_seconds(const QString& status) {
    static const QRegularExpression pattern(R"(^Thinking\.\.\. \((\d+\.\d)s\)$)");
    const auto match = pattern.match(status);
    return match.hasMatch() ? match.captured(1).toDouble() : -1;
}

} // namespace

class TestChatPage : public QObject {
    Q_OBJECT
private slots:
    void sending_a_question() {
        ShownPage shown;
        QSignalSpy sent(&shown.page, &ChatPage::send_requested);
        QLineEdit* input = shown.input();
        input->setFocus();
        // Blanks alone must not send anything, and they stay in the field: it is cleared after a
        // successful send and not on every Return.
        QTest::keyClicks(input, "   ");
        QTest::keyClick(input, Qt::Key_Return);
        QCOMPARE(sent.count(), 0);
        QCOMPARE(input->text(), QString("   "));

        // The signal carries the question without its outer blanks, while the spacing inside it is
        // kept.
        input->setText("  Why was 12...Nd4 a mistake?  ");
        QTest::keyClick(input, Qt::Key_Return);
        QCOMPARE(sent.count(), 1);
        QCOMPARE(sent.at(0).at(0).toString(), QString("Why was 12...Nd4 a mistake?"));
        QCOMPARE(input->text(), QString());

        input->setText("And the Send button?");
        QTest::mouseClick(shown.button("Send"), Qt::LeftButton);
        QCOMPARE(sent.count(), 2);

        // While the page is busy, neither Return nor the button may send, so the count stays at 2
        // and the typed text is kept. Reset stays enabled so that a running reply can be
        // abandoned.
        shown.page.set_busy(true);
        QVERIFY(!input->isEnabled());
        QVERIFY(!shown.button("Send")->isEnabled());
        QVERIFY(shown.button("Reset chat")->isEnabled());
        // setText() works on a disabled field, which lets the test put a question there that a
        // user could not type at this moment.
        input->setText("queued?");
        QTest::keyClick(input, Qt::Key_Return);
        QTest::mouseClick(shown.button("Send"), Qt::LeftButton);
        QCOMPARE(sent.count(), 2);
        QCOMPARE(input->text(), QString("queued?"));
        shown.page.set_busy(false);
        QVERIFY(input->isEnabled());
        QCOMPARE(shown.page.status_text(), QString());
    }

    void streamed_reply_grows_one_bubble_while_the_counter_runs() {
        ShownPage shown;
        ChatPage& page = shown.page;
        page.append_user("ann", "What happened on move 4?");
        page.set_busy(true);
        // The counter has to show 0.0 as soon as the page turns busy, before the reply has a
        // bubble.
        QCOMPARE(thinking_seconds(page.status_text()), 0.0);
        page.begin_assistant();
        ChatBubble* bubble = page.current_reply();
        const QStringList pieces{"Black's **4...Qg5** ", "attacks g2 and e5; ", "White should ",
                                 "take on f7."};
        QString so_far;
        double last = 0.0;
        for (const QString& piece : pieces) {
            // Four waits of 250 ms add up to at least one second, so the demand for 0.5 at the end
            // leaves room for a counter that ticks coarsely.
            QTest::qWait(250);
            page.append_chunk(piece);
            so_far += piece;
            QCOMPARE(page.entries().size(), 2);
            // Compares pointers: the chunk has to extend the existing bubble. A replacement with
            // the same text would fail here.
            QCOMPARE(page.current_reply(), bubble);
            QCOMPARE(bubble->text(), so_far);
            const double seconds = thinking_seconds(page.status_text());
            QVERIFY2(seconds >= last, qPrintable(page.status_text()));
            last = seconds;
        }
        QVERIFY(last >= 0.5);
        // The raw text still holds the asterisks, as the loop has just checked. The rendered text
        // must have turned them into bold.
        QVERIFY(!bubble->plain_text().contains("**"));
        QVERIFY(bubble->plain_text().contains("4...Qg5"));
        page.set_busy(false);
        QCOMPARE(page.status_text(), QString());
        // The reply stays current after it ends; the next question starts a new one.
        page.append_chunk(" Done.");
        QCOMPARE(page.current_reply(), bubble);
        page.begin_assistant();
        QVERIFY(page.current_reply() != bubble);
    }

    void split_table_renders_once_complete() {
        ShownPage shown;
        ChatPage& page = shown.page;
        page.begin_assistant();
        // A header row is not yet a table in Markdown; the delimiter row makes it one. Until that
        // arrives the line has to stay readable as plain text, pipes included.
        page.append_chunk("| Move | Label |\n");
        QVERIFY(!has_table(*page.current_reply()->document()));
        QVERIFY(page.current_reply()->plain_text().contains("| Move | Label |"));
        // This chunk has no header of its own, so a table can only appear if the page renders the
        // collected text again and not just the new piece.
        page.append_chunk("|---|---|\n| Nd4 | Mistake |\n");
        QVERIFY(has_table(*page.current_reply()->document()));
    }

    void notices_errors_and_reset() {
        ShownPage shown;
        ChatPage& page = shown.page;
        QSignalSpy reset(&page, &ChatPage::reset_requested);
        page.append_notice(t("chat_welcome", "en-US"));
        page.append_user("ann", "Hi");
        page.begin_assistant();
        page.append_chunk("Hel");
        // The error gets an entry of its own and is not added to the unfinished reply, so there
        // are four entries: notice, question, reply, error.
        page.show_error("The service timed out.");
        const QList<ChatPage::Entry>& entries = page.entries();
        QCOMPARE(entries.size(), 4);
        QCOMPARE(entries[0].kind, ChatPage::Kind::notice);
        QCOMPARE(entries[3].kind, ChatPage::Kind::error);
        QCOMPARE(entries[3].bubble->plain_text(), QString("Error: The service timed out."));
        QCOMPARE(entries[3].bubble->text_color(), chat_colors("light").error);
        QCOMPARE(entries[0].bubble->text_color(), chat_colors("light").notice);
        QCOMPARE(entries[3].bubble->background().alpha(), 0);

        // The prefix before the message follows the language in force when the error is shown.
        // English is restored afterwards because the Reset button is looked up by its English
        // label.
        page.retranslate("zh-CN");
        page.show_error("超时");
        QCOMPARE(page.entries().last().bubble->plain_text(), QString("错误：超时"));
        page.retranslate("en-US");

        // Reset while the reply streams: the page empties and the rest opens a new bubble.
        page.set_busy(true);
        // The click is checked for its signal, and the emptying is then requested with
        // clear_history(). After that there is no current reply, so current_reply() must be null.
        QTest::mouseClick(shown.button("Reset chat"), Qt::LeftButton);
        QCOMPARE(reset.count(), 1);
        page.clear_history();
        QCOMPARE(page.entries().size(), 0);
        QVERIFY(!page.current_reply());
        // No begin_assistant() comes before this chunk, so append_chunk has to open the bubble
        // itself. Its text must be "lo again", without the "Hel" from before the reset.
        page.append_chunk("lo again");
        QCOMPARE(page.entries().size(), 1);
        QCOMPARE(page.entries()[0].kind, ChatPage::Kind::assistant);
        QCOMPARE(page.current_reply()->text(), QString("lo again"));
        // Only the new row is left in the list.
        QTRY_COMPARE(shown.area()->widget()->findChildren<ChatBubble*>().size(), 1);
    }

    void theme_recolours_what_is_shown() {
        ShownPage shown;
        ChatPage& page = shown.page;
        // The order fixes the indices used below: 0 is the question, 1 the reply, 2 the notice and
        // 3 the error. The reply is opened by its first chunk.
        page.append_user("ann", "Hi");
        page.append_chunk("Hello");
        page.append_notice("note");
        page.show_error("bad");
        QApplication::processEvents();
        // The painted bubble carries the colour, whatever the shared sheet says.
        const auto top_middle = [](QWidget* w) {
            const QImage image = w->grab().toImage();
            // Samples the middle column two pixels below the top edge. The text starts lower down,
            // so the pixel shows the background and no letter.
            return image.pixelColor(image.width() / 2, 2).rgb();
        };
        QCOMPARE(top_middle(page.entries()[0].bubble), chat_colors("light").user_bg.rgb());
        page.set_theme("dark");
        const auto& e = page.entries();
        QCOMPARE(e[0].bubble->background(), chat_colors("dark").user_bg);
        QCOMPARE(e[0].bubble->text_color(), chat_colors("dark").user_fg);
        QCOMPARE(e[1].bubble->background(), chat_colors("dark").ai_bg);
        QCOMPARE(e[1].bubble->text_color(), chat_colors("dark").ai_fg);
        QCOMPARE(e[2].bubble->text_color(), chat_colors("dark").notice);
        QCOMPARE(e[3].bubble->text_color(), chat_colors("dark").error);
        QVERIFY(top_middle(e[0].bubble) != chat_colors("light").user_bg.rgb());
    }

    void bubbles_wrap_within_the_width_they_got() {
        ShownPage shown({500, 500});
        ChatPage& page = shown.page;
        const int viewport = shown.area()->viewport()->width();
        // A run of 120 letters has no space to break at, so the bubble has to break inside the
        // word. The height check below then expects more than two lines.
        page.append_user("ann", "Pawn" + QString(120, 'x'));
        page.append_chunk(QString(60, 'y') + " short");
        for (const ChatPage::Entry& entry : page.entries()) {
            // The limit is 72 percent of the viewport, cut to a whole number, but at least 240. A
            // viewport 480 wide gives 345.6 and so 345.
            QCOMPARE(entry.bubble->maximumWidth(), std::max(int(viewport * 0.72), 240));
        }
        QApplication::processEvents();
        ChatBubble* user = page.entries()[0].bubble;
        QVERIFY(user->width() <= user->maximumWidth());
        QVERIFY(user->height() > 2 * QFontMetrics(user->font()).height());
        // A user bubble sits at the right, a coach bubble at the left.
        const QRect area = shown.area()->viewport()->rect();
        const QPoint user_right = user->mapTo(shown.area()->viewport(), user->rect().topRight());
        QVERIFY(area.right() - user_right.x() < 12);
        ChatBubble* coach = page.entries()[1].bubble;
        QVERIFY(coach->mapTo(shown.area()->viewport(), QPoint(0, 0)).x() < 12);
        // A later resize keeps the width each bubble was given.
        const int given = user->maximumWidth();
        page.resize(900, 500);
        QApplication::processEvents();
        QCOMPARE(user->maximumWidth(), given);
        // Narrow areas still give at least 240 pixels.
        ShownPage narrow({260, 400});
        narrow.page.append_user("ann", "hi");
        QCOMPARE(narrow.page.entries()[0].bubble->maximumWidth(), 240);
    }

    void short_replies_keep_short_bubbles() {
        ShownPage shown;
        shown.page.append_user("ann", "Hi");
        QApplication::processEvents();
        ChatBubble* bubble = shown.page.entries()[0].bubble;
        QVERIFY(bubble->width() < bubble->maximumWidth() / 2);
        // The expected height is one line of text plus 18 pixels, 9 above and 9 below. The 3
        // pixels of tolerance allow for rounding in the font metrics.
        QVERIFY(qAbs(bubble->height() - (QFontMetrics(bubble->font()).height() + 18)) <= 3);
    }

    void untrusted_markdown_loads_nothing() {
        QTemporaryDir dir;
        const QString picture = dir.filePath("red.png");
        // The solid red picture acts as a marker: if the bubble loaded it from disk, red pixels
        // would turn up in the grabbed image below.
        QImage red(40, 40, QImage::Format_RGB32);
        red.fill(Qt::red);
        QVERIFY(red.save(picture));
        test::HttpTestServer server;
        QVERIFY(server.is_listening());
        server.on("/pic.png", test::HttpResponse::text(200, "", "image/png"));
        LinkCatcher catcher;
        // The file scheme is caught as well, so a local link that was wrongly opened would show up
        // in the catcher and not start a desktop program.
        for (const char* scheme : {"http", "https", "file"}) {
            QDesktopServices::setUrlHandler(scheme, &catcher, "open");
        }

        ShownPage shown;
        ChatPage& page = shown.page;
        // Mixes three picture sources (an absolute path, an existing file, a web address), three
        // link targets (file, web, relative) and a raw HTML tag. Pictures must shrink to their alt
        // text, and the tag must appear as ordinary characters.
        const QString reply =
            "See ![x](/etc/passwd) and ![redbox](" + picture + ") and ![far](" +
            server.url("/pic.png").toString() + ").\n\n" +
            "Read [the notes](file:///etc/passwd) or [the rules](https://example.org/rules) "
            "or [here](relative/page.html).\n\n<img src=\"" +
            picture + "\">";
        page.append_chunk(reply);
        QApplication::processEvents();
        ChatBubble* bubble = page.current_reply();
        const QString text = bubble->plain_text();
        QVERIFY(!has_image(*bubble->document()));
        for (const char* alt : {"See x and", "redbox", "far"}) {
            QVERIFY2(text.contains(alt), alt);
        }
        QVERIFY(text.contains("<img src="));
        const QImage shot = bubble->grab().toImage();
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                QVERIFY(shot.pixelColor(x, y) != QColor(Qt::red));
            }
        }
        // A fetch would run in the background, so the event loop gets 200 ms to deliver one before
        // the server's list is checked.
        QTest::qWait(200);
        QCOMPARE(server.requests().size(), 0);

        // Only the web link is a link, and it opens only when clicked.
        QVERIFY(catcher.opened.isEmpty());
        // link_at() and a real click are both tested, because a target that is hidden from the
        // first could still be opened by the second.
        QCOMPARE(bubble->link_at(point_of(*bubble, "notes")), QString());
        QCOMPARE(bubble->link_at(point_of(*bubble, "here")), QString());
        QCOMPARE(bubble->link_at(point_of(*bubble, "rules")), QString("https://example.org/rules"));
        QTest::mouseClick(bubble, Qt::LeftButton, {}, point_of(*bubble, "notes"));
        QTest::mouseClick(bubble, Qt::LeftButton, {}, point_of(*bubble, "here"));
        QVERIFY(catcher.opened.isEmpty());
        QTest::mouseClick(bubble, Qt::LeftButton, {}, point_of(*bubble, "rules"));
        QCOMPARE(catcher.opened, QList<QUrl>{QUrl("https://example.org/rules")});
        for (const char* scheme : {"http", "https", "file"}) {
            // Handlers are registered for the whole process, while the catcher lives only as long
            // as this test.
            QDesktopServices::unsetUrlHandler(scheme);
        }
    }

    void text_can_be_selected_and_copied() {
        ShownPage shown;
        shown.page.append_chunk("Knight to d4 loses the pawn.");
        QApplication::processEvents();
        ChatBubble* bubble = shown.page.current_reply();
        // A double click selects the word under the pointer, so this also shows that point_of
        // lands inside "Knight".
        QTest::mouseDClick(bubble, Qt::LeftButton, {}, point_of(*bubble, "Knight"));
        QCOMPARE(bubble->selected_text(), QString("Knight"));
        QTest::keyClick(bubble, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(bubble->selected_text(), QString("Knight to d4 loses the pawn."));
    }

    void every_control_is_named() {
        ShownPage shown;
        for (const QString language : {"en-US", "zh-CN"}) {
            shown.page.retranslate(language);
            QVERIFY(!shown.input()->accessibleName().isEmpty());
            QVERIFY(!shown.area()->accessibleName().isEmpty());
            for (QPushButton* button : shown.page.findChildren<QPushButton*>()) {
                // Repeating this after a language change catches a label that was translated while
                // its accessible name kept the old language.
                QCOMPARE(button->accessibleName(), button->text());
                QVERIFY(!button->text().isEmpty());
            }
        }
    }

    void screenshots() {
        for (const QString theme : {"light", "dark"}) {
            apply_theme(*qApp, theme);
            for (const QString language : {"en-US", "zh-CN"}) {
                auto* hosted = new ChatPage();
                ChatPage& page = *hosted;
                page.set_theme(theme);
                page.retranslate(language);
                test::SidePanelHost host(hosted, t("tab_chat", language), {440, 600});
                page.append_notice(t("chat_welcome", language));
                page.append_user("ann", language == "zh-CN" ? "第12步马d4为什么是错着？"
                                                            : "Why was 12...Nd4 a mistake?");
                page.begin_assistant();
                page.append_chunk(language == "zh-CN"
                                      ? "**12...Nd4** 放弃了对 e5 的保护：\n\n- 白方可以 "
                                        "`Nxe5`\n- 更好的是 **12...Be7**，见 "
                                        "[规则](https://example.org)。\n\n"
                                      : "**12...Nd4** gives up the guard of e5:\n\n- White "
                                        "can play `Nxe5`\n- Better was **12...Be7**, see "
                                        "[the rules](https://example.org).\n\n");
                // Leaves the reply broken off in mid-sentence, so the picture shows a partial
                // answer, an error and the running counter together.
                page.append_chunk(language == "zh-CN" ? "此外，" : "Also, ");
                page.show_error(language == "zh-CN" ? "请求超时" : "The request timed out.");
                page.set_busy(true);
                QTest::qWait(350);
                test::save_screenshot(&host, "chat_midstream_" + theme + "_" + language);
                page.set_busy(false);
            }
        }
        // The theme belongs to the whole application, so the light one is put back once the
        // pictures are taken.
        apply_theme(*qApp, "light");
    }
};

QTEST_MAIN(TestChatPage)
#include "test_chat_page.moc"
