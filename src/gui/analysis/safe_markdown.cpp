/*
 * Renders Markdown into a text document, then rewrites its images and links. A first pass over the
 * blocks records each image or anchor fragment with its position, length and format. A second pass
 * edits the document through cursors, so the text does not change while it is being iterated.
 */
#include "gui/analysis/safe_markdown.h"

#include <QList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFragment>

namespace tarnwick::gui {

namespace {

enum class Change { image_to_alt, unlink, plain_colour };

struct Replacement {
    int position;
    int length;
    QTextCharFormat format;
    Change change;
};

} // namespace

// The empty result takes the place of the base class lookup, which can read files the content
// names.
QVariant ResourceFreeDocument::loadResource(int, const QUrl&) {
    return {};
}

bool is_web_link(const QUrl& url) {
    // The host check matters as well as the scheme: "page.html" fails for its empty scheme,
    // "http:page" for its missing host.
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == "http" || scheme == "https") && !url.host().isEmpty();
}

void set_safe_markdown(QTextDocument& document, const QString& markdown) {
    document.setMarkdown(markdown,
                         QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub |
                                                         QTextDocument::MarkdownNoHTML));
    QList<Replacement> replacements;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            Change change;
            // Images are tested first because a linked image is also an anchor and has to lose its
            // image format too.
            if (format.isImageFormat()) {
                change = Change::image_to_alt;
            } else if (format.isAnchor()) {
                change =
                    is_web_link(QUrl(format.anchorHref())) ? Change::plain_colour : Change::unlink;
            } else {
                continue;
            }
            replacements.append({fragment.position(), fragment.length(), format, change});
        }
    }
    // From the end, so that earlier positions stay valid while text changes length.
    for (auto it = replacements.crbegin(); it != replacements.crend(); ++it) {
        QTextCursor cursor(&document);
        cursor.setPosition(it->position);
        cursor.setPosition(it->position + it->length, QTextCursor::KeepAnchor);
        QTextCharFormat format = it->format;
        if (it->change == Change::image_to_alt) {
            const QString alt = format.stringProperty(QTextFormat::ImageAltText);
            for (const int property :
                 {int(QTextFormat::ObjectType), int(QTextFormat::ImageName),
                  int(QTextFormat::ImageAltText), int(QTextFormat::ImageTitle),
                  int(QTextFormat::ImageWidth), int(QTextFormat::ImageHeight)}) {
                // With these properties left in, the inserted alt text would still be formatted as
                // an image object.
                format.clearProperty(property);
            }
            if (format.isAnchor() && !is_web_link(QUrl(format.anchorHref()))) {
                format.setAnchor(false);
                format.clearProperty(QTextFormat::AnchorHref);
            }
            // Each image is one character, so equal neighbours can share a fragment: length 2 with
            // alt text "a" gives "aa". An empty alt text just removes the selection.
            cursor.insertText(alt.repeated(it->length), format);
        } else if (it->change == Change::unlink) {
            format.setAnchor(false);
            format.clearProperty(QTextFormat::AnchorHref);
            format.clearProperty(QTextFormat::AnchorName);
            format.clearForeground();
            format.setFontUnderline(false);
            // Setting replaces the whole format; merging would leave the cleared properties in
            // place.
            cursor.setCharFormat(format);
        } else {
            format.clearForeground();
            format.setFontUnderline(true);
            cursor.setCharFormat(format);
        }
    }
}

} // namespace tarnwick::gui
