#include "app/core/worker_pool.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>

namespace tv {

namespace detail {

namespace {

struct GuiDelivery
{
    std::mutex mutex;
    QObject *receiver = nullptr;
};

GuiDelivery &guiDelivery()
{
    // Never destroyed: workers may still finish while statics unwind.
    static GuiDelivery *delivery = new GuiDelivery;
    return *delivery;
}

// One-off workers are detached, so the application waits for them as it
// goes: a decode still inside Qt's image plugins while Qt's statics unwind
// crashes the process on quit.
struct OneOffWorkers
{
    std::mutex mutex;
    std::condition_variable idle;
    int running = 0;
};

OneOffWorkers &oneOffWorkers()
{
    // Never destroyed, like the delivery: a late worker still counts itself out.
    static OneOffWorkers *workers = new OneOffWorkers;
    return *workers;
}

void waitForOneOffWorkers()
{
    // Bounded: a job stuck on a dead disk must not keep the application
    // from quitting.
    constexpr auto kLongestWait = std::chrono::seconds(30);
    auto &workers = oneOffWorkers();
    std::unique_lock lock(workers.mutex);
    workers.idle.wait_for(lock, kLongestWait, [&workers] { return workers.running == 0; });
}

// Lives as a child of the application object; once it is gone, workers that
// finish later drop their results instead of posting to a dead object.
class DeliveryReceiver : public QObject
{
public:
    ~DeliveryReceiver() override
    {
        std::lock_guard lock(guiDelivery().mutex);
        if (guiDelivery().receiver == this)
            guiDelivery().receiver = nullptr;
    }
};

void nameThisThread(const QString &name)
{
    // The kernel keeps 15 bytes of a thread name.
    QByteArray bytes = name.toUtf8().left(15);
    pthread_setname_np(pthread_self(), bytes.constData());
}

} // namespace

void prepareGuiDelivery()
{
    auto &delivery = guiDelivery();
    std::lock_guard lock(delivery.mutex);
    auto *app = QCoreApplication::instance();
    if (delivery.receiver || !app)
        return;
    auto *receiver = new DeliveryReceiver;
    if (receiver->thread() != app->thread())
        receiver->moveToThread(app->thread());
    receiver->setParent(app);
    delivery.receiver = receiver;
    // Post routines run first thing in the application's destructor, before
    // any of Qt is taken down.
    qAddPostRoutine(&waitForOneOffWorkers);
}

bool postToGuiThread(std::function<void()> fn)
{
    auto &delivery = guiDelivery();
    std::lock_guard lock(delivery.mutex);
    if (!delivery.receiver)
        return false;
    return QMetaObject::invokeMethod(delivery.receiver, std::move(fn), Qt::QueuedConnection);
}

AppFailure workerExceptionFailure(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return GeneralFailure(QStringLiteral("background work failed: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        return GeneralFailure(QStringLiteral("background work failed"));
    }
}

AppFailure workerStoppedFailure()
{
    return GeneralFailure(QStringLiteral("background work stopped before it ran"));
}

void startOneOffWorker(WorkerJob job)
{
    auto &workers = oneOffWorkers();
    {
        std::lock_guard lock(workers.mutex);
        ++workers.running;
    }
    std::thread([job = std::move(job)]() mutable {
        nameThisThread(QStringLiteral("tv-worker"));
        job.run();
        // What the job holds goes before the application may.
        job = {};
        auto &workers = oneOffWorkers();
        std::lock_guard lock(workers.mutex);
        if (--workers.running == 0)
            workers.idle.notify_all();
    }).detach();
}

} // namespace detail

WorkerPool::WorkerPool(QString namePrefix, int size)
    : m_namePrefix(std::move(namePrefix))
    , m_size(std::max(size, 1))
{
}

WorkerPool::~WorkerPool()
{
    std::deque<detail::WorkerJob> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        dropped.swap(m_queue);
    }
    m_wake.notify_all();
    for (auto &thread : m_threads)
        thread.join();
    for (auto &job : dropped)
        job.drop();
}

int WorkerPool::startedThreads() const
{
    std::lock_guard lock(m_mutex);
    return int(m_threads.size());
}

void WorkerPool::submit(detail::WorkerJob job)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            job.drop();
            return;
        }
        m_queue.push_back(std::move(job));
        if (m_threads.empty()) {
            for (int i = 0; i < m_size; ++i)
                m_threads.emplace_back([this, i] { threadMain(i); });
        }
    }
    m_wake.notify_one();
}

void WorkerPool::threadMain(int index)
{
    detail::nameThisThread(m_namePrefix + QString::number(index));
    for (;;) {
        detail::WorkerJob job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_stopping)
                return;
            job = std::move(m_queue.front());
            m_queue.pop_front();
        }
        job.run();
    }
}

} // namespace tv
