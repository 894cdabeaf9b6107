/*
 * Keeps the poller records in one container and passes each call straight on to it. It takes no
 * lock of its own: the tree-delta event source calls it with the subscriberSourceMutex lock held.
 */
#include "eventsourcemanager.h"

#include "device.h"
#include "eventsubscriber.h"

EventSourceManager::EventSourceManager() {}

EventSourceManager::~EventSourceManager() {}

EventSourceManager::iterator EventSourceManager::begin() { return m_records.begin(); }

EventSourceManager::iterator EventSourceManager::end() { return m_records.end(); }

void EventSourceManager::Add(const _DEVICE_AND_SUBSCRIBER& record) { m_records.push_back(record); }

EventSourceManager::iterator EventSourceManager::Erase(const iterator& position) { return m_records.erase(position); }

unsigned int EventSourceManager::size() const { return static_cast<unsigned int>(m_records.size()); }
