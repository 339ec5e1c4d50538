#pragma once

#include "core/recognize/recognize.h"
#include "core/worker.h"

#include <QImage>
#include <QString>

namespace tarnwick::recognize {

// Reads one picture on its own thread; reports only through `done` or `failed`, never
// both. The failure's code is the message key to show ("image_error_read", ...).
class RecognizeWorker : public Worker {
    Q_OBJECT
public:
    explicit RecognizeWorker(const QString& image_path, QObject* parent = nullptr);
    // A picture already in memory (the clipboard's).
    explicit RecognizeWorker(QImage image, QObject* parent = nullptr);

signals:
    void done(const tarnwick::recognize::RecognitionResult& result);

protected:
    void work() override;

private:
    QString image_path_;
    QImage image_;
};

} // namespace tarnwick::recognize
