/*
 * Holds an identity once recorded and hands out copies under one lock, so a reader never sees
 * half-written fields.
 */
#include "recordedidentity.h"

#include <mutex>

namespace Schema {

namespace {

// One guard for every record: a flash asks processors from several threads.
std::mutex g_mutex;

}  // namespace

RecordedIdentity::~RecordedIdentity() = default;

void RecordedIdentity::recordIdentity(const IdentityFields& fields)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    m_recorded = true;
    m_fields = fields;
}

bool RecordedIdentity::recordedIdentity(IdentityFields& fields) const
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // The caller's fields stay untouched when nothing was recorded.
    if (m_recorded)
        fields = m_fields;
    return m_recorded;
}

void RecordedIdentity::takeRecordedIdentity(const RecordedIdentity& fresh)
{
    if (&fresh == this)
        return;
    // One lock covers both records, so two opposite copies cannot deadlock.
    std::lock_guard<std::mutex> lock(g_mutex);
    m_recorded = fresh.m_recorded;
    m_fields = fresh.m_fields;
}

}  // namespace Schema
