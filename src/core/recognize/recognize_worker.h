#pragma once

#include "core/recognize/recognize.h"

#include <QString>
#include <QThread>

namespace tarnwick::recognize {

// Reads one picture on its own thread; reports only through `done` or `failed` (a message
// key), never both.
class RecognizeWorker : public QThread {
    Q_OBJECT
public:
    RecognizeWorker(const QString& image_path, QObject* owner = nullptr);

signals:
    void done(const tarnwick::recognize::RecognitionResult& result);
    void failed(const QString& code);

protected:
    void run() override;

private:
    QString image_path_;
};

} // namespace tarnwick::recognize
