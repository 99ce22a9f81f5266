/*
 * Serves the service's commands and simulation controls over HTTP with cpp-httplib. The
 * constructor registers one POST route per path from CCabinetService::Paths, and each goes through
 * HandleCommand. HandleCommand asks the fault switch for a decision, then either misbehaves as
 * told or passes the body to CCabinetService::Handle and sends its JSON reply. The "/sim/" routes
 * share a wrapper that refuses non-loopback callers with 403. Bind must come before Listen, which
 * blocks until Stop. Every JSON reply goes out through Send as ASCII-only text.
 */
#include "DcApiServer.h"

#include "CabinetService.h"
#include "FaultSwitch.h"
#include "ServiceErrors.h"

#include <httplib.h>

#include <QJsonDocument>
#include <QStringList>

#include <functional>

namespace {
// Content type of every JSON reply, including the one Drop announces and never delivers.
const char* const kJsonType = "application/json; charset=utf-8";
}

// The server is owned through m_server, and all routes and handlers are registered here before
// Bind and Listen run.
CDcApiServer::CDcApiServer(CCabinetService& service, CFaultSwitch& faults, size_t nMaxBody)
    : m_service(service), m_faults(faults), m_server(new httplib::Server)
{
    httplib::Server& svr = *m_server;
    // Requests held by the hang switch occupy a worker each; enough remain
    // for the client's other requests and for switching the fault off.
    svr.new_task_queue = [] { return new httplib::ThreadPool(32); };
    // A body longer than nMaxBody makes httplib answer 413, and the error handler below turns that
    // into a JSON command error.
    svr.set_payload_max_length(nMaxBody);
    // An idle keep-alive connection holds a worker; keep stopping quick.
    svr.set_keep_alive_timeout(1);
    const QStringList paths = CCabinetService::Paths();
    // Every command path gets the same handler, and CCabinetService::Handle picks the command from
    // the path.
    for (const QString& path : paths)
        svr.Post(path.toStdString(),
                 [this](const httplib::Request& req, httplib::Response& res) { HandleCommand(req, res); });

    // Simulation controls answer loopback callers only.
    auto sim = [this](const httplib::Request& req, httplib::Response& res,
                      const std::function<QJsonObject(const QByteArray&)>& handler) {
        // The caller's address is checked before the handler runs, so a refused request never
        // reaches the simulation.
        if (!IsLoopback(req)) {
            res.status = 403;
            return;
        }
        // The handler gets the raw body; the GET routes ignore it.
        Send(res, handler(QByteArray::fromStdString(req.body)));
    };
    // The routes below hold this reference, so the simulation must live as long as the server
    // serves.
    CSimulation& simulation = m_service.Simulation();
    svr.Post("/sim/press", [sim, &simulation](const httplib::Request& req, httplib::Response& res) {
        sim(req, res, [&](const QByteArray& body) { return simulation.Press(body); });
    });
    svr.Get("/sim/operations", [sim, &simulation](const httplib::Request& req, httplib::Response& res) {
        sim(req, res, [&](const QByteArray&) { return simulation.Operations(); });
    });
    svr.Post("/sim/cabinet", [sim, &simulation](const httplib::Request& req, httplib::Response& res) {
        sim(req, res, [&](const QByteArray& body) { return simulation.SetCabinet(body); });
    });
    svr.Get("/sim/cabinet", [sim, &simulation](const httplib::Request& req, httplib::Response& res) {
        sim(req, res, [&](const QByteArray&) { return simulation.Cabinets(); });
    });
    svr.Post("/sim/fault", [this, sim](const httplib::Request& req, httplib::Response& res) {
        sim(req, res, [this](const QByteArray& body) {
            const QJsonDocument doc = QJsonDocument::fromJson(body);
            QString error;
            // SetFromJson fills error for bad fields; a body that is not a JSON object leaves
            // error empty, so the fixed message is used instead.
            if (!doc.isObject() || !m_faults.SetFromJson(doc.object(), &error))
                return CCabinetService::Reply(
                    ERR_BAD_VALUE, error.isEmpty() ? QStringLiteral("请求内容不是有效的JSON对象") : error);
            // On success the reply echoes the setting now in force, read back through ToJson.
            QJsonObject reply = CCabinetService::Reply();
            reply.insert(QStringLiteral("fault"), m_faults.ToJson());
            return reply;
        });
    });
    svr.Get("/sim/fault", [this, sim](const httplib::Request& req, httplib::Response& res) {
        sim(req, res, [this](const QByteArray&) {
            QJsonObject reply = CCabinetService::Reply();
            reply.insert(QStringLiteral("fault"), m_faults.ToJson());
            return reply;
        });
    });

    // An oversized body is a command error like any other.
    svr.set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
            // Only 413 is rewritten; other errors, such as 404 for an unknown path, keep httplib's
            // own handling.
            if (res.status != 413)
                return httplib::Server::HandlerResponse::Unhandled;
            // Status 200 lets the client read the error from error_code, as it does for any other
            // command error.
            res.status = 200;
            Send(res, CCabinetService::Reply(ERR_TOO_LARGE, QStringLiteral("请求内容过大")));
            return httplib::Server::HandlerResponse::Handled;
        }));
    // An exception thrown by any handler becomes an HTTP 200 reply carrying ERR_DATABASE.
    svr.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        res.status = 200;
        Send(res, CCabinetService::Reply(ERR_DATABASE, QStringLiteral("服务内部错误")));
    });
}

CDcApiServer::~CDcApiServer() = default;

bool CDcApiServer::Bind(const std::string& strHost, int nPort, int* pBoundPort)
{
    // With port 0, bind_to_any_port returns the port it chose, or a value of 0 or less when
    // binding failed.
    if (nPort == 0) {
        *pBoundPort = m_server->bind_to_any_port(strHost);
        return *pBoundPort > 0;
    }
    *pBoundPort = nPort;
    // *pBoundPort holds the requested port even when this bind fails.
    return m_server->bind_to_port(strHost, nPort);
}

bool CDcApiServer::Listen()
{
    // Blocks the calling thread until Stop is called.
    return m_server->listen_after_bind();
}

void CDcApiServer::Stop()
{
    m_server->stop();
}

bool CDcApiServer::IsLoopback(const httplib::Request& req)
{
    const std::string& addr = req.remote_addr;
    // Accepts IPv4 127.x.x.x, IPv6 ::1 and IPv4-mapped 127.x.x.x addresses.
    return addr.rfind("127.", 0) == 0 || addr == "::1" || addr.rfind("::ffff:127.", 0) == 0;
}

std::string CDcApiServer::ToAsciiJson(const QJsonObject& obj)
{
    // QJsonDocument has already escaped quotes and control characters, so only non-ASCII
    // characters are left to rewrite.
    const QString text = QString::fromUtf8(QJsonDocument(obj).toJson(QJsonDocument::Indented));
    std::string out;
    out.reserve(static_cast<size_t>(text.size()) + 16);
    char buf[8];
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            out += static_cast<char>(c.unicode());
        } else {
            std::snprintf(buf, sizeof(buf), "\\u%04x", c.unicode());
            out += buf;
        }
    }
    return out;
}

void CDcApiServer::Send(httplib::Response& res, const QJsonObject& obj)
{
    res.set_content(ToAsciiJson(obj), kJsonType);
}

// Drop serves the drop mode, and also a delayed or hanging request when the service shuts down
// while it waits.
void CDcApiServer::Drop(httplib::Response& res)
{
    // The headers promise a body that never comes: the client sees the
    // connection close in the middle of the reply.
    res.set_content_provider(64, kJsonType, [](size_t, size_t, httplib::DataSink&) { return false; });
}

void CDcApiServer::HandleCommand(const httplib::Request& req, httplib::Response& res)
{
    const QString path = QString::fromStdString(req.path);
    // The decision is taken once, when the request arrives; Decide also counts down a limited
    // setting.
    const CFaultSwitch::_DECISION fault = m_faults.Decide(path);
    switch (fault.eMode) {
    case CFaultSwitch::MODE_DELAY:
        // Sleep returns false on shutdown, and the connection is then cut instead of being
        // answered.
        if (!m_faults.Sleep(fault.nDelayMs))
            return Drop(res);
        break;
    case CFaultSwitch::MODE_HANG:
        // Returns true once the setting has changed, and the request is then answered normally
        // below.
        if (!m_faults.WaitWhileHanging(fault))
            return Drop(res);
        break;
    case CFaultSwitch::MODE_DROP:
        return Drop(res);
    case CFaultSwitch::MODE_MALFORMED:
        // Truncated JSON that ends inside an unclosed string, so the client's parser fails.
        res.set_content("{\"error_code\": 0, \"status\": 2, \"group_id\": \"", kJsonType);
        return;
    case CFaultSwitch::MODE_ERROR:
        // Answers with the error code from the setting, which defaults to 99.
        return Send(res, CCabinetService::Reply(fault.nErrorCode, QStringLiteral("模拟故障")));
    case CFaultSwitch::MODE_NONE:
        break;
    }
    // Reached when there is no fault, and after a delay or hang has ended.
    Send(res, m_service.Handle(path, QByteArray::fromStdString(req.body)));
}
