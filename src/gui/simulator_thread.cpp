#include "gui/simulator_thread.h"

#include <QObject>

#include <utility>

namespace sylvora {

SimulatorThread::SimulatorThread() : context_(new QObject) {
    thread_.setObjectName(QStringLiteral("simulator"));
    context_->moveToThread(&thread_);
    thread_.start();
}

SimulatorThread::~SimulatorThread() {
    thread_.quit();
    thread_.wait();
    delete context_;  // its thread has ended: nothing else can touch it
}

void SimulatorThread::Post(std::function<void()> job) {
    QMetaObject::invokeMethod(context_, std::move(job), Qt::QueuedConnection);
}

}  // namespace sylvora
