/*
 * Keeps the message list of the current game's conversation and runs one reply at a time on a
 * worker. open fills the first two entries, the system prompt and the game with its analysis; from
 * index 2 on come the questions and replies, and other methods rely on that split. send appends
 * the question and starts the worker, whose signals are passed on for display, and on_done decides
 * whether the finished reply joins the history. generation_ ties a reply to the conversation it
 * was asked in.
 */
#include "gui/analysis/coach_controller.h"

#include "app/coach_prompt.h"
#include "app/i18n.h"
#include "app/identity.h"
#include "core/coach/chat_worker.h"
#include "core/coach/review_samples.h"
#include "core/review/move_facts.h"
#include "gui/preferences.h"

namespace tarnwick::gui {

namespace {

// The wording for the prompt, where an unknown side is named outright; side_text gives an empty
// string for it instead.
QString side_word(std::optional<chess::Color> side) {
    if (!side) {
        return QStringLiteral("unknown");
    }
    return *side == chess::WHITE ? QStringLiteral("White") : QStringLiteral("Black");
}

// What the coach services are told of the player's side: "white", "black" or "".
QString side_text(std::optional<chess::Color> side) {
    return side ? QString::fromLatin1(chess::to_text(*side)) : QString();
}

} // namespace

CoachController::CoachController(Preferences& preferences, QObject* parent)
    : QObject(parent), preferences_(preferences) {
    // The matching replying_changed(true) is emitted by send, after the worker is started.
    connect(&replies_, &WorkerHolder::finished, this, [this] { emit replying_changed(false); });
}

CoachController::~CoachController() {
    shut_down();
}

void CoachController::open(const ReviewedGame& game) {
    game_ = game;
    const QString language = preferences_.language();
    // The grounds of the notable labels go with the engine data, so the coach explains a
    // label with the numbers that decided it.
    QString data = game.compact_analysis;
    if (const QString reasons =
            review::coach_reasons(review::game_facts(game.game, game.annotated));
        !reasons.isEmpty()) {
        data += "\n\n" + reasons;
    }
    conversation_ = {
        {QStringLiteral("system"), system_prompt(language)},
        {QStringLiteral("user"), fill_user_prompt(side_word(game.player_side), game.game, data)},
    };
    // Marks replies still running as belonging to an earlier conversation: one asked under 3 no
    // longer matches once this makes it 4, and on_done leaves it out.
    ++generation_;
    emit conversation_opened(t("chat_welcome", language));
}

void CoachController::send(const QString& text) {
    const QString language = preferences_.language();
    // The list is empty only until the first open, since reset keeps the two opening entries.
    if (conversation_.isEmpty()) {
        emit notice(t("chat_no_analysis", language));
        return;
    }
    if (replying() || shut_down_) {
        return;
    }
    if (text.trimmed().isEmpty()) {
        return;
    }
    const bool cloud = preferences_.cloud_mode();
    const Account& account = preferences_.account();
    // Checked before anything is shown or stored, so the question leaves no trace in the history;
    // the signal carries the text along.
    if (cloud && account.token.isEmpty()) {
        emit sign_in_needed(text);
        return;
    }
    emit question_shown(preferences_.username(), text);
    // Must come before the request and the worker are built, as both take the question from the
    // conversation.
    conversation_.append({QStringLiteral("user"), text});
    emit reply_started();

    std::optional<coach::CloudChatRequest> request;
    if (cloud) {
        // Skips the two opening entries, because the request carries the game and its analysis in
        // fields of their own.
        request = coach::CloudChatRequest{
            preferences_.server_url(), account.token,        game_.pgn,
            game_.compact_analysis,    conversation_.mid(2), side_text(game_.player_side)};
    }
    const int conversation = generation_;
    auto* worker = new coach::ChatWorker(conversation_, language, request);
    connect(worker, &coach::ChatWorker::chunk, this, &CoachController::reply_chunk);
    // The conversation number and the cloud choice are captured as they are now; the user may open
    // another game or change the preference before the reply ends.
    connect(
        worker, &coach::ChatWorker::done, this,
        [this, conversation, cloud](const QString& reply) { on_done(conversation, cloud, reply); });
    connect(worker, &Worker::failed, this, [this](const Failure& failure) {
        emit reply_failed(failure.message(preferences_.language()));
    });
    replies_.start(worker);
    emit replying_changed(true);
}

void CoachController::on_done(int conversation, bool cloud, const QString& reply) {
    const QString language = preferences_.language();
    // An empty reply says nothing: shown as a notice, and never sent back as history.
    if (reply.trimmed().isEmpty()) {
        emit reply_empty(t("chat_empty_reply", language));
        return;
    }
    // A newer review opened another conversation meanwhile: the reply was shown, but it
    // answers a question about another game.
    if (conversation != generation_) {
        return;
    }
    if (!cloud) {
        // Runs before the reply is appended, so the history passed here ends with the question and
        // the reply is handed over separately.
        if (const auto sample =
                coach::local_sample(game_.pgn, game_.compact_analysis, conversation_.mid(2), reply,
                                    language, QString(APP_VERSION), side_text(game_.player_side))) {
            samples_.start(new coach::SampleWorker(preferences_.server_url(), *sample));
        }
    }
    conversation_.append({QStringLiteral("assistant"), reply});
}

void CoachController::reset() {
    const QString language = preferences_.language();
    if (conversation_.isEmpty()) {
        emit conversation_opened(t("chat_no_analysis", language));
        return;
    }
    // Drops the questions and replies but keeps the prompts, so the same game can be discussed
    // afresh without another open.
    conversation_ = conversation_.mid(0, 2);
    emit conversation_opened(t("chat_welcome", language));
}

void CoachController::shut_down() {
    if (shut_down_) {
        return;
    }
    // Makes send refuse new questions from here on, and makes a second call, such as the one from
    // the destructor, do nothing.
    shut_down_ = true;
    replies_.drop();
    samples_.drop();
}

} // namespace tarnwick::gui
