#pragma once

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>
#include <chrono>
#include <optional>
#include <stdexcept>

namespace tarnwick::cloud {

struct Account {
    qint64 id = 0;
    QString username;
    QString password_hash;
    QString created_at;
};

// A statement failed for a reason other than the data it was given (a full disk, a lock, a
// damaged file). The routes answer it with 500 "server_error" once the transaction it
// broke has been rolled back.
class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Accounts, sessions and review samples in one SQLite file. Every statement binds its
// values; no text from a request is ever spliced into SQL. Every method throws
// StoreError when the database fails.
class CloudStore {
public:
    CloudStore() = default;
    ~CloudStore();
    CloudStore(const CloudStore&) = delete;
    CloudStore& operator=(const CloudStore&) = delete;

    // Opens (and on first use creates) the database; an error text on failure.
    std::optional<QString> open(const QString& path);

    // Begins a transaction that rolls back unless committed, so that an answer never
    // rests on half of what it needed written.
    class Transaction {
    public:
        explicit Transaction(CloudStore& store);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        void commit();

    private:
        CloudStore& store_;
        bool open_ = true;
    };

    // Usernames compare without regard to ASCII case.
    std::optional<Account> find_account(const QString& username);
    std::optional<Account> find_account(qint64 id);
    // The new account, or nothing when the name is taken.
    std::optional<Account> create_account(const QString& username, const QString& password_hash);
    // False when another account holds the name.
    bool rename_account(qint64 id, const QString& username);

    // Adds a session, then ends the account's oldest beyond `keep` and every session of
    // any account unused for longer than `idle`.
    void add_session(const QByteArray& selector, const QByteArray& verifier_hash, qint64 account,
                     int keep, std::chrono::seconds idle);
    // The account of the session whose stored verifier matches, compared in constant time;
    // a session unused for longer than `idle` has ended. A use counts as one.
    std::optional<Account> session_account(const QByteArray& selector,
                                           const QByteArray& verifier_hash,
                                           std::chrono::seconds idle);
    void remove_session(const QByteArray& selector);

    void add_sample(const QString& install_id, const QByteArray& body);
    int sample_count();
    // Bytes of sample bodies held, kept current without a scan.
    qint64 sample_bytes() const { return sample_bytes_; }

private:
    QString connection_;
    qint64 sample_bytes_ = 0;
    QSqlDatabase db() const;
};

} // namespace tarnwick::cloud
