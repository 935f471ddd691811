#pragma once
// A tiny SMTP server on loopback for the mail tests. It runs in a thread of
// its own, since the client under test holds the user-interface thread
// while it sends. It speaks EHLO, STARTTLS (with a throwaway certificate),
// AUTH PLAIN, MAIL, RCPT, DATA and QUIT, and records what it received.
#include <QByteArray>
#include <QMutex>
#include <QSemaphore>
#include <QSslCertificate>
#include <QSslKey>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <memory>
#include <string>
#include <vector>

namespace testsmtp {

struct Session {
    bool encrypted = false;          // STARTTLS done
    bool encryptedBeforeAuth = true; // no AUTH in clear
    QByteArray authUser, authPassword;
    QByteArray from;
    QStringList rcpt;
    QByteArray data;                  // the message as received
    QByteArray transcript;            // every command line received
};

struct Options {
    bool offerStartTls = false;
    int greetingDelayMs = 0;
    bool silent = false; // accepts and never answers
};

// A self-signed certificate for 127.0.0.1, made with openssl at test time.
struct Certificate {
    QTemporaryDir dir;
    QString certFile, keyFile;
    bool ok = false;
    Certificate();
};

class Server : public QThread {
public:
    explicit Server(Options o, const Certificate *cert = nullptr);
    ~Server() override;
    quint16 port() const { return port_; }
    std::vector<Session> sessions() const;
    // Waits (a little) until n sessions have ended.
    std::vector<Session> waitSessions(size_t n, int ms = 3000) const;
    int connections() const;

    // Helpers to read a recorded message.
    static QString header(const QByteArray &data, const QByteArray &name); // decoded
    static QStringList bodyLines(const QByteArray &data);                  // decoded UTF-8

protected:
    void run() override;

private:
    friend class Handler;
    Options options_;
    const Certificate *cert_;
    quint16 port_ = 0;
    mutable QMutex mutex_;
    std::vector<Session> sessions_;
    int connections_ = 0;
    QSemaphore ready_;
};

// The program's mail settings pointed at a server of these tests (plain
// SMTP on loopback, a sender, short time-outs) and its notification
// recipients.
void PointerLesMails(const Server &serveur, const std::string &destinataires);

} // namespace testsmtp
