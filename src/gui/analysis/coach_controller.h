#pragma once

#include "core/coach/chat_message.h"
#include "core/worker_holder.h"
#include "gui/analysis/analysis_controller.h"

#include <QObject>
#include <QString>

namespace tarnwick::gui {

class Preferences;

// The conversation with the coach about the last reviewed game, in local or cloud mode:
// one reply at a time on a ChatWorker, and after a local reply the review sample on a
// SampleWorker, both through WorkerHolders. No widgets: the chat page shows what this
// says and reports what the player asks.
class CoachController : public QObject {
    Q_OBJECT
public:
    explicit CoachController(Preferences& preferences, QObject* parent = nullptr);
    ~CoachController() override;

    // A finished review opens a new conversation about that game.
    void open(const ReviewedGame& game);
    // A question. In cloud mode without a sign-in, `sign_in_needed` is emitted instead and
    // the question is dropped; the caller sends it again once signed in.
    void send(const QString& text);
    // Back to the two opening messages.
    void reset();

    bool replying() const { return replies_.current() != nullptr; }
    const coach::Conversation& conversation() const { return conversation_; }
    const QString& game_text() const { return game_.pgn; }
    const QString& compact_analysis() const { return game_.compact_analysis; }
    QList<WorkerHolder*> holders() { return {&replies_, &samples_}; }
    bool sample_running() const { return samples_.current() != nullptr; }
    void shut_down();

signals:
    // The conversation started afresh (a review, a reset): the page clears and shows `notice`.
    void conversation_opened(const QString& notice);
    void notice(const QString& text);
    void question_shown(const QString& username, const QString& text);
    void reply_started();
    void reply_chunk(const QString& text);
    // The reply came back empty: the page drops its bubble and shows `notice`.
    void reply_empty(const QString& notice);
    void reply_failed(const QString& message);
    void replying_changed(bool replying);
    void sign_in_needed(const QString& question);

private:
    void on_done(int conversation, bool cloud, const QString& reply);

    Preferences& preferences_;
    ReviewedGame game_;
    coach::Conversation conversation_;
    // Raised each time a review opens a new conversation; a late reply to an older one is
    // shown but kept out of this one.
    int generation_ = 0;
    WorkerHolder replies_{this};
    WorkerHolder samples_{this};
    bool shut_down_ = false;
};

} // namespace tarnwick::gui
