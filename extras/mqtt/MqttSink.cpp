#include "MqttSink.h"

MqttSink::MqttSink(DiskQueue& queue, MqttPublisher& publisher, QString weightTopic, WeightMessageHead head)
    : m_queue(queue), m_publisher(publisher), m_weightTopic(std::move(weightTopic)), m_head(std::move(head))
{
}

bool MqttSink::write(qint64 timeMs, const WeightSample& sample)
{
    WeightMessageHead head = m_head;
    ++head.seq;
    const QByteArray message = compactJson(weightMessage(head, m_times.text(timeMs), sample));
    // A report that could not be queued takes no seq: the numbers stay without gaps.
    if (!m_queue.append(queueEntry({m_weightTopic, message}))) {
        m_error = m_queue.error();
        return false;
    }
    m_head.seq = head.seq;
    m_publisher.wake();
    return true;
}
