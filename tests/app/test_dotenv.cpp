/*
 * Checks how a .env file is turned into process environment variables. Each test writes its own
 * content to one file in a temporary directory, calls load_dotenv, and compares the returned count
 * and the variables. The environment outlives a single test, so init() clears the names before
 * each one.
 */
#include "app/dotenv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestDotenv : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir_;

    QString write_env(const QByteArray& content) {
        const QString path = dir_.filePath(".env");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            qFatal("cannot write the fixture");
        }
        // The QFile closes when the function returns, so the content is flushed before the caller
        // loads the path.
        file.write(content);
        return path;
    }

private slots:
    void init() {
        // Needed because variables that are already set win over the file: a TW_A left by an
        // earlier test would block the next one.
        for (const char* name : {"TW_A", "TW_B", "TW_C", "TW_D", "TW_E", "TW_SET", "TW_CRLF"}) {
            qunsetenv(name);
        }
    }

    void reads_pairs_and_skips_malformed_lines() {
        const QString path = write_env("# a comment\n"
                                       "TW_A=plain\n"
                                       "not a pair\n"
                                       "=no name\n"
                                       "1TW_BAD=starts with a digit\n"
                                       "   TW_B = spaced value  \n"
                                       "TW_C=\"quoted # not a comment\"\n"
                                       "export TW_D='single'\n"
                                       "TW_E=value # trailing comment\n"
                                       "TW_CRLF=windows\r\n"
                                       "\n");
        // The six are TW_A to TW_E and TW_CRLF. The comment, the blank line, the line without "=",
        // the empty name and the name starting with a digit do not count.
        QCOMPARE(tarnwick::load_dotenv(path), 6);
        QCOMPARE(qgetenv("TW_A"), QByteArray("plain"));
        QCOMPARE(qgetenv("TW_B"), QByteArray("spaced value"));
        QCOMPARE(qgetenv("TW_C"), QByteArray("quoted # not a comment"));
        QCOMPARE(qgetenv("TW_D"), QByteArray("single"));
        QCOMPARE(qgetenv("TW_E"), QByteArray("value"));
        QCOMPARE(qgetenv("TW_CRLF"), QByteArray("windows"));
        QVERIFY(!qEnvironmentVariableIsSet("1TW_BAD"));
    }

    void existing_variables_keep_their_value() {
        qputenv("TW_SET", "from the shell");
        const QString path = write_env("TW_SET=from the file\nTW_A=new\n");
        // The result counts variables actually set, so TW_SET, kept from the shell, is left out.
        QCOMPARE(tarnwick::load_dotenv(path), 1);
        QCOMPARE(qgetenv("TW_SET"), QByteArray("from the shell"));
        QCOMPARE(qgetenv("TW_A"), QByteArray("new"));
    }

    void missing_file_is_ignored() {
        QCOMPARE(tarnwick::load_dotenv(dir_.filePath("absent.env")), 0);
    }

    // A .env in whatever folder the program is started from could point STOCKFISH_PATH at
    // any program: only an absolute path, the base directory's, is ever read.
    void the_working_directory_is_never_read() {
        write_env("TW_A=from the working directory\n");
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir_.path()));
        const int relative = tarnwick::load_dotenv(QStringLiteral(".env"));
        const int empty = tarnwick::load_dotenv(QString());
        // Restored before the checks, because a failing QCOMPARE returns at once and would leave
        // later tests in the temporary directory.
        QDir::setCurrent(before);
        QCOMPARE(relative, 0);
        QCOMPARE(empty, 0);
        QVERIFY(!qEnvironmentVariableIsSet("TW_A"));
    }

    void binary_garbage_sets_nothing() {
        // The explicit size is needed because the data starts with a zero byte, which would
        // otherwise end the string at length 0.
        const QString path = write_env(QByteArray("\x00\xff\xfe=\x01\n\x80\x81\n", 8));
        QCOMPARE(tarnwick::load_dotenv(path), 0);
    }
};

QTEST_GUILESS_MAIN(TestDotenv)
#include "test_dotenv.moc"
