/*
 * Checks that the GitHub URL uses https and that its path has exactly two non-empty parts, owner
 * and repository.
 */
#include "app/identity.h"

#include <QTest>
#include <QUrl>

class TestIdentity : public QObject {
    Q_OBJECT
private slots:
    void github_url_names_owner_and_repository() {
        const QUrl url(QString::fromLatin1(tarnwick::GITHUB_URL));
        QCOMPARE(url.scheme(), QStringLiteral("https"));
        QCOMPARE(url.path().split('/', Qt::SkipEmptyParts).size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestIdentity)
#include "test_identity.moc"
