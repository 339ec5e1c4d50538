#pragma once

#include <QString>
#include <QTextDocument>
#include <QUrl>

namespace tarnwick::gui {

// A text document that never fetches what its content points to: images, style sheets and
// the like stay unloaded whatever the text names.
class ResourceFreeDocument : public QTextDocument {
    Q_OBJECT
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int type, const QUrl& name) override;
};

// Fills `document` with `markdown`, rendered so that text from elsewhere cannot make it load
// anything: raw HTML stays literal text, each image becomes its alt text, and a link keeps
// its anchor only when it leads to an http or https address. Links are underlined in the
// text's own colour, so they stay readable on any background.
void set_safe_markdown(QTextDocument& document, const QString& markdown);

// Whether a clicked link may be handed to the browser: http and https only.
bool is_web_link(const QUrl& url);

} // namespace tarnwick::gui
