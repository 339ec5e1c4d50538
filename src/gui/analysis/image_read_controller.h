#pragma once

#include "core/failure.h"
#include "core/recognize/recognize.h"
#include "core/worker_holder.h"

#include <QImage>
#include <QObject>
#include <QString>

namespace tarnwick::gui {

inline constexpr int IMAGE_STOP_WAIT_MS = 1000;

// Reading a position from a board picture in the analysis view: one reading at a time on
// the recognize worker, its outcome as a status text and, when it succeeds, the position.
class ImageReadController : public QObject {
    Q_OBJECT
public:
    explicit ImageReadController(QObject* parent = nullptr,
                                 bool enabled = image_recognition_enabled());
    ~ImageReadController() override;

    // The build setting; where it is off the image button is hidden.
    static bool image_recognition_enabled();
    bool enabled() const { return enabled_; }
    bool running() const { return workers_.current() != nullptr; }

    void set_language(const QString& language) { language_ = language; }

    // Whether a new reading may start now: on, and none running.
    bool accepts_image() const { return enabled_ && !running(); }
    // Starts reading `path` and says so in the status line; ignored unless it accepts
    // an image. While the board is being edited it only asks to finish the edit first.
    // Answers whether a reading started.
    bool read_image(const QString& path, bool board_editing = false);
    // The same for a picture in memory (pasted).
    bool read_image(const QImage& image, bool board_editing = false);
    QList<WorkerHolder*> holders() { return {&workers_}; }

    // An analysis was asked for after the picture: what the running reading finds is
    // dropped, and the reading is asked to stop.
    void drop_reading();

    // For closing: asks a running reading to stop and waits up to 1000 ms.
    void shutdown();

    // "image_done", or "image_done_issues" naming each doubtful point once; then how many
    // squares were read unsurely, when any were.
    static QString status_text(const recognize::RecognitionResult& result, const QString& language);

signals:
    void status_changed(const QString& text);
    // The position read, as seen from White's side; `turned` when the picture showed the
    // board from Black's side, `doubtful` the squares (a1 = 0) read least surely. The owner
    // puts it on the board for the player to check.
    void position_read(const QString& fen, bool turned, const QList<int>& doubtful);
    void running_changed(bool running);

private:
    bool start(Worker* worker, bool board_editing);
    void on_done(const recognize::RecognitionResult& result);
    void on_failed(const Failure& failure);

    bool enabled_;
    QString language_;
    WorkerHolder workers_{this};
};

} // namespace tarnwick::gui
