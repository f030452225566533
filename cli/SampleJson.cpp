/*
 * Builds the JSON object of one live report from a weight sample and a time the caller has already
 * put into text. The nine common keys are present for every report, with an empty string where the
 * sample has none; the raw factory numbers follow only when the sample carries them.
 */
#include "SampleJson.h"

QJsonObject sampleJson(const QString& time, const WeightSample& sample)
{
    QJsonObject object{
        {QStringLiteral("time"), time},         {QStringLiteral("kind"), reportKindName(sample.kind)},
        {QStringLiteral("mode"), sample.mode},  {QStringLiteral("state"), sample.state},
        {QStringLiteral("zero"), sample.zero},  {QStringLiteral("unit"), sample.unit},
        {QStringLiteral("net"), sample.net},    {QStringLiteral("tare"), sample.tare},
        {QStringLiteral("gross"), sample.gross}};
    if (const std::optional<FactoryValues>& f = sample.factory) {
        object.insert(QStringLiteral("flags"), f->flags);
        object.insert(QStringLiteral("unit_index"), f->unitIndex);
        object.insert(QStringLiteral("temp_ad"), f->tempRAd);
        object.insert(QStringLiteral("net_x10"), f->netWei10X);
        object.insert(QStringLiteral("zero_ad"), f->zeroAd);
        object.insert(QStringLiteral("ad_filter"), f->adFilter);
        object.insert(QStringLiteral("raw_ad"), f->rawAd);
    }
    return object;
}
