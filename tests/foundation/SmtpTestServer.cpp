/*
 * Plays the server side of a scripted SMTP exchange and keeps what each client sent. The listening
 * socket is built inside the server thread, so the sockets and handlers work in that thread's
 * event loop. A handler fills its own session line by line and hands over a copy when the
 * connection closes. The test thread reads the sessions and the connection count under the mutex;
 * the port is set before the constructor returns.
 */
#include "SmtpTestServer.h"

#include "foundation/FormState.h"
#include "foundation/MailSettings.h"
#include "tests/common/LimiteDAttente.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QSemaphore>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>

namespace testsmtp {

void PointerLesMails(const Server &serveur, const std::string &destinataires)
{
    PbTMailSettings.ServeurSMTP = "127.0.0.1";
    PbTMailSettings.PortSMTP = serveur.port();
    PbTMailSettings.AdresseExpediteur = "noreply@example.org";
    PbTMailSettings.DelaiConnexionMs = 2000;
    PbTMailSettings.DelaiTransfertMs = 5000;
    state::FrmSetup.TexteEmailsAdresses.SetText(destinataires);
}

// Both files live in the temporary folder and are read again at each STARTTLS, so the certificate
// has to outlive the server that points to it.
Certificate::Certificate()
{
    certFile = dir.filePath("cert.pem");
    keyFile = dir.filePath("key.pem");
    QProcess p;
    p.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", keyFile, "-out", certFile,
                        "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    ok = p.waitForFinished(tests::kLimiteDAttenteMs) && p.exitCode() == 0;
}

namespace {

// Decodes a folded header value piece by piece and joins the bytes without a separator. In
// =?UTF-8?B?QWI=?= the 10 leading and 2 closing characters go, and QWI= gives Ab.
QByteArray decodeWords(const QByteArray &v)
{
    QByteArray out;
    for (QByteArray part : v.split('\n')) {
        part = part.trimmed();
        if (part.startsWith("=?UTF-8?B?") && part.endsWith("?="))
            out += QByteArray::fromBase64(part.mid(10, part.size() - 12));
        else
            out += part;
    }
    return out;
}

} // namespace

class Handler : public QObject {
public:
    Handler(Server *server, QSslSocket *socket) : server_(server), s_(socket)
    {
        setParent(socket);
        connect(s_, &QSslSocket::readyRead, this, &Handler::read);
        connect(s_, &QSslSocket::disconnected, this, &Handler::finish);
        if (server_->options_.silent)
            return;
        QTimer::singleShot(server_->options_.greetingDelayMs, this, [this] { s_->write("220 test ESMTP\r\n"); });
    }

private:
    void reply(const QByteArray &l) { s_->write(l + "\r\n"); }

    void read()
    {
        // One readyRead may bring several lines or part of one; an unfinished line stays in the
        // socket's buffer for the next signal.
        while (s_->canReadLine()) {
            const QByteArray line = s_->readLine();
            if (inData_) {
                if (line == ".\r\n") {
                    inData_ = false;
                    reply("250 queued");
                } else {
                    // Undoes SMTP dot stuffing: a line sent as ..a is kept as .a, which is why a
                    // lone dot can mark the end.
                    session_.data += line.startsWith("..") ? line.mid(1) : line;
                }
                continue;
            }
            session_.transcript += line;
            const QByteArray cmd = line.trimmed();
            const QByteArray verb = cmd.left(cmd.indexOf(' ') < 0 ? cmd.size() : cmd.indexOf(' ')).toUpper();
            // Tested before the verbs, since the line after a 334 reply is base64 and not a
            // command.
            if (awaitingAuth_) {
                awaitingAuth_ = false;
                plain(cmd);
            } else if (verb == "EHLO" || verb == "HELO") {
                reply("250-test");
                if (server_->options_.offerStartTls && !session_.encrypted)
                    reply("250-STARTTLS");
                reply("250-AUTH PLAIN");
                reply("250 OK");
            } else if (verb == "STARTTLS") {
                reply("220 ready");
                // The client needs this reply in clear before it begins its handshake.
                s_->flush();
                QSslConfiguration c = QSslConfiguration::defaultConfiguration();
                QFile cf(server_->cert_->certFile), kf(server_->cert_->keyFile);
                cf.open(QIODevice::ReadOnly);
                kf.open(QIODevice::ReadOnly);
                c.setLocalCertificate(QSslCertificate(cf.readAll()));
                c.setPrivateKey(QSslKey(kf.readAll(), QSsl::Rsa));
                c.setPeerVerifyMode(QSslSocket::VerifyNone);
                s_->setSslConfiguration(c);
                s_->startServerEncryption();
                session_.encrypted = true;
            } else if (verb == "AUTH") {
                // One AUTH in clear turns this false for the rest of the session; with no AUTH at
                // all it stays true.
                session_.encryptedBeforeAuth = session_.encryptedBeforeAuth && session_.encrypted;
                const QList<QByteArray> parts = cmd.split(' ');
                if (parts.size() >= 3)
                    plain(parts[2]);
                else {
                    awaitingAuth_ = true;
                    reply("334 ");
                }
            } else if (verb == "MAIL") {
                session_.from = cmd.mid(cmd.indexOf(':') + 1).trimmed();
                reply("250 OK");
            } else if (verb == "RCPT") {
                session_.rcpt << QString::fromUtf8(cmd.mid(cmd.indexOf(':') + 1).trimmed());
                reply("250 OK");
            } else if (verb == "DATA") {
                inData_ = true;
                reply("354 go");
            } else if (verb == "QUIT") {
                reply("221 bye");
                s_->disconnectFromHost();
            } else {
                reply("250 OK");
            }
        }
    }

    // The decoded text is identity, user and password separated by NUL bytes. Any other shape
    // records nothing, yet the reply still accepts it.
    void plain(const QByteArray &b64)
    {
        const QList<QByteArray> f = QByteArray::fromBase64(b64).split('\0');
        if (f.size() == 3) {
            session_.authUser = f[1];
            session_.authPassword = f[2];
        }
        reply("235 OK");
    }

    // The copy is taken at disconnection, so waitSessions does not yet count a session that is
    // still open.
    void finish()
    {
        QMutexLocker l(&server_->mutex_);
        server_->sessions_.push_back(session_);
    }

    Server *server_;
    QSslSocket *s_;
    Session session_;
    bool inData_ = false;
    bool awaitingAuth_ = false;
};

namespace {
class TcpServer : public QTcpServer {
public:
    explicit TcpServer(Server *owner) : owner_(owner) {}
    void incomingConnection(qintptr fd) override
    {
        auto *s = new QSslSocket(this);
        s->setSocketDescriptor(fd);
        new Handler(owner_, s);
        onConnection();
    }
    std::function<void()> onConnection;

private:
    Server *owner_;
};
} // namespace

// Blocks until run is listening, so port() is valid as soon as the object exists.
Server::Server(Options o, const Certificate *cert) : options_(o), cert_(cert)
{
    start();
    ready_.acquire();
}

Server::~Server()
{
    // The thread must have ended before the members it uses are destroyed.
    quit();
    wait();
}

void Server::run()
{
    TcpServer server(this);
    server.onConnection = [this] {
        QMutexLocker l(&mutex_);
        ++connections_;
    };
    server.listen(QHostAddress::LocalHost, 0);
    port_ = server.serverPort();
    ready_.release();
    exec();
}

std::vector<Session> Server::sessions() const
{
    QMutexLocker l(&mutex_);
    return sessions_;
}

// Polls every 5 ms and, at the deadline, returns what there is, so the caller must check the size.
// The inner block frees the mutex before the sleep and before sessions() locks it again.
std::vector<Session> Server::waitSessions(size_t n, int ms) const
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        {
            QMutexLocker l(&mutex_);
            if (sessions_.size() >= n)
                break;
        }
        QThread::msleep(5);
    }
    return sessions();
}

int Server::connections() const
{
    QMutexLocker l(&mutex_);
    return connections_;
}

// Folded lines are joined with a newline so that decodeWords can split them again. The name is
// compared without regard to case, and the last header of that name wins.
QString Server::header(const QByteArray &data, const QByteArray &name)
{
    const QByteArray head = data.left(data.indexOf("\r\n\r\n"));
    const QList<QByteArray> lines = head.split('\n');
    QByteArray value;
    bool in = false;
    for (const QByteArray &l : lines) {
        if (in && (l.startsWith(' ') || l.startsWith('\t'))) {
            value += "\n" + l;
            continue;
        }
        in = l.toLower().startsWith(name.toLower() + ":");
        if (in)
            value = l.mid(name.size() + 1);
    }
    return QString::fromUtf8(decodeWords(value.replace('\r', "")).trimmed());
}

QStringList Server::bodyLines(const QByteArray &data)
{
    // The 4 skips the CRLF pair that ends the headers; the rest is taken as base64, and the split
    // works on the decoded text.
    const QByteArray body = data.mid(data.indexOf("\r\n\r\n") + 4);
    return QString::fromUtf8(QByteArray::fromBase64(body)).split(QStringLiteral("\r\n"));
}

} // namespace testsmtp
