// Live reports to an MQTT broker: each report becomes a weight message (MqttMessages.h)
// with the next seq, is added to the disk queue, and the publisher is woken to send it.
// Called on the library's report thread, under the watch's lock.
#pragma once

#include "DiskQueue.h"
#include "MqttMessages.h"
#include "MqttPublisher.h"
#include "ReportSink.h"

class MqttSink final : public ReportSink {
  public:
    MqttSink(DiskQueue& queue, MqttPublisher& publisher, QString weightTopic, WeightMessageHead head);

    [[nodiscard]] bool write(qint64 timeMs, const WeightSample& sample) override;
    [[nodiscard]] QString error() const override { return m_error; }
    // Reports queued so far: the seq of the last one.
    [[nodiscard]] qint64 written() const { return m_head.seq; }

  private:
    DiskQueue& m_queue;
    MqttPublisher& m_publisher;
    const QString m_weightTopic;
    WeightMessageHead m_head;
    IsoTimeText m_times;
    QString m_error;
};
