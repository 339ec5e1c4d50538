#pragma once

#include <QString>
#include <QStringList>

namespace tarnwick {

// Engine, book and model locations, relative to the resource root.
inline const QStringList STOCKFISH_DIRECTORY{"stockfish", "stockfish"};
inline constexpr const char* STOCKFISH_NAME_WINDOWS = "stockfish-windows-x86-64-universal.exe";
inline constexpr const char* STOCKFISH_NAME_MACOS = "stockfish-macos-universal";
inline constexpr const char* STOCKFISH_NAME_OTHER = "stockfish";
inline const QStringList OPENING_BOOK_RELATIVE{"assets", "opening_book.bin"};
inline const QStringList RECOGNIZER_MODEL_RELATIVE{"assets", "recognition", "board_cnn.onnx"};

// "win32", "darwin" or "linux" (any other name counts as the last).
QString current_platform();
// The engine file name for a platform name: "win32", "darwin", anything else.
QString stockfish_executable_name(const QString& platform = current_platform());
// STOCKFISH_DIRECTORY followed by the running platform's engine file name.
QStringList stockfish_relative();
#if defined(Q_OS_WIN)
inline const QStringList STOCKFISH_RELATIVE{"stockfish", "stockfish", STOCKFISH_NAME_WINDOWS};
#elif defined(Q_OS_MACOS)
inline const QStringList STOCKFISH_RELATIVE{"stockfish", "stockfish", STOCKFISH_NAME_MACOS};
#else
inline const QStringList STOCKFISH_RELATIVE{"stockfish", "stockfish", STOCKFISH_NAME_OTHER};
#endif

} // namespace tarnwick
