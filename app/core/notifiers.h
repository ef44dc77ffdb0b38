#pragma once

// Small observable values. Setting the value it already has tells nobody;
// listeners connect to changed() with themselves as the context, so their
// teardown disconnects them.

#include <QObject>

namespace tv {

class IntNotifier : public QObject
{
    Q_OBJECT
public:
    explicit IntNotifier(qint64 value = 0, QObject *parent = nullptr)
        : QObject(parent)
        , m_value(value)
    {
    }

    qint64 value() const { return m_value; }
    void setValue(qint64 value)
    {
        if (value == m_value)
            return;
        m_value = value;
        emit changed();
    }
    void increment() { setValue(m_value + 1); }

signals:
    void changed();

private:
    qint64 m_value;
};

class BoolNotifier : public QObject
{
    Q_OBJECT
public:
    explicit BoolNotifier(bool value = false, QObject *parent = nullptr)
        : QObject(parent)
        , m_value(value)
    {
    }

    bool value() const { return m_value; }
    void setValue(bool value)
    {
        if (value == m_value)
            return;
        m_value = value;
        emit changed();
    }

signals:
    void changed();

private:
    bool m_value;
};

} // namespace tv
