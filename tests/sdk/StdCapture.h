#pragma once

#include <QByteArray>
#include <QFile>
#include <QTemporaryFile>
#include <cstdio>
#include <unistd.h>

// Redirects a standard stream (stdout or stderr) into a file for its lifetime.
class StdCapture
{
public:
    explicit StdCapture(FILE* stream) : m_stream(stream), m_fd(fileno(stream))
    {
        m_file.open();
        fflush(m_stream);
        m_saved = dup(m_fd);
        dup2(m_file.handle(), m_fd);
    }
    ~StdCapture() { restore(); }

    // Stops capturing and returns what was written.
    QByteArray take()
    {
        restore();
        QFile f(m_file.fileName());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        fflush(m_stream);
        dup2(m_saved, m_fd);
        close(m_saved);
        m_saved = -1;
    }

    FILE* m_stream;
    int m_fd;
    int m_saved = -1;
    QTemporaryFile m_file;
};
