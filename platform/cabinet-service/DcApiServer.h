#pragma once

#include <QJsonObject>

#include <memory>
#include <string>

class CCabinetService;
class CFaultSwitch;

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

// The HTTP side of the service: one POST route per "/dc-api/" command plus
// the simulation controls under "/sim/" (loopback callers only):
//   POST /sim/press      {"group_id", "status": 2|3|4}  the operator's press
//   POST /sim/fault      {"mode", "delay_ms", "error_code", "path", "count"}
//   GET  /sim/fault      the fault switch in force
//   GET  /sim/operations the operations the service knows
//   POST /sim/cabinet    {"cabinet_id", "online": true|false} one cabinet's link
//   GET  /sim/cabinet    the live connections with their link state
// Command errors are answered with HTTP 200 and a JSON "error_code"; only
// unknown paths give an HTTP error.
class CDcApiServer
{
public:
    CDcApiServer(CCabinetService& service, CFaultSwitch& faults, size_t nMaxBody);
    ~CDcApiServer();
    CDcApiServer(const CDcApiServer&) = delete;
    CDcApiServer& operator=(const CDcApiServer&) = delete;

    // Binds the socket; port 0 picks a free port, reported in *pBoundPort.
    bool Bind(const std::string& strHost, int nPort, int* pBoundPort);
    // Serves until Stop() is called.
    bool Listen();
    void Stop();

    // The reply text: JSON with every non-ASCII character written as \uXXXX,
    // so that it parses the same whichever 8-bit decoding the reader applies.
    static std::string ToAsciiJson(const QJsonObject& obj);

private:
    void HandleCommand(const httplib::Request& req, httplib::Response& res);
    static bool IsLoopback(const httplib::Request& req);
    static void Send(httplib::Response& res, const QJsonObject& obj);
    static void Drop(httplib::Response& res);

    CCabinetService& m_service;
    CFaultSwitch& m_faults;
    std::unique_ptr<httplib::Server> m_server;
};
