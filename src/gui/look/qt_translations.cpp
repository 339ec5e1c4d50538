/*
 * Holds at most one installed Qt translator: a call first drops the one left by an earlier call,
 * then loads and installs the Chinese one if that language is asked for.
 */
#include "gui/look/qt_translations.h"

#include "app/i18n.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

namespace tarnwick::gui {

namespace {

std::unique_ptr<QTranslator>& installed() {
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

} // namespace

bool use_qt_translations(const QString& language) {
    std::unique_ptr<QTranslator>& current = installed();
    if (current) {
        QCoreApplication::removeTranslator(current.get());
        current.reset();
    }
    if (language != QLatin1String(LANGUAGE_ZH)) {
        return true;
    }
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral("qtbase_zh_CN"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        return false;
    }
    QCoreApplication::installTranslator(translator.get());
    // Kept only after a successful load, so a failed call leaves no translator behind and a later
    // call starts afresh.
    current = std::move(translator);
    return true;
}

} // namespace tarnwick::gui
