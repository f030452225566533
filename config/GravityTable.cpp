/*
 * Holds the gravity of Chinese cities and answers lookups in both directions: from a province or
 * city to a proposed value, and from a value back to a place. The lookups walk the same constant
 * table from top to bottom, so the order of its rows decides which one wins when several match.
 * Lists of provinces and cities compare whole names or collect them as they stand, while the
 * proposals also accept the end of a name.
 */
#include "GravityTable.h"

// Rows of one province need not stand together: 福建 opens the table with 厦门 and returns much later
// with 福州. Moving rows changes the proposals and the place found for a shared value. The texts
// need a decimal point for millionthsOf.
const std::array<GravityPlace, kGravityPlaceCount> GravityTable{{
    {u"福建", u"厦门", u"9.7887"},     {u"北京", u"北京", u"9.8015"},     {u"天津", u"天津", u"9.8011"},
    {u"上海", u"上海", u"9.7946"},     {u"重庆", u"重庆", u"9.7914"},     {u"黑龙江", u"哈尔滨", u"9.8066"},
    {u"黑龙江", u"佳木斯", u"9.8079"}, {u"黑龙江", u"牡丹江", u"9.8051"}, {u"黑龙江", u"齐齐哈尔", u"9.8080"},
    {u"吉林", u"长春", u"9.8048"},     {u"吉林", u"吉林", u"9.8048"},     {u"辽宁", u"沈阳", u"9.8035"},
    {u"辽宁", u"大连", u"9.8011"},     {u"辽宁", u"丹东", u"9.8019"},     {u"辽宁", u"锦州", u"9.8027"},
    {u"河北", u"石家庄", u"9.7997"},   {u"河北", u"阜新", u"9.8032"},     {u"河北", u"保定", u"9.8003"},
    {u"河北", u"唐山", u"9.8016"},     {u"河北", u"张家口", u"9.8000"},   {u"河北", u"承德", u"9.8017"},
    {u"河北", u"山海关", u"9.8018"},   {u"山西", u"太原", u"9.7970"},     {u"山西", u"大同", u"9.7984"},
    {u"内蒙", u"乌兰里哈", u"9.7994"}, {u"内蒙", u"包头", u"9.7986"},     {u"内蒙", u"乌兰浩特", u"9.8066"},
    {u"内蒙", u"海蓝尔", u"9.8081"},   {u"陕西", u"西安", u"9.7944"},     {u"陕西", u"延安", u"9.7955"},
    {u"陕西", u"宝鸡", u"9.7933"},     {u"陕西", u"潼关", u"9.7951"},     {u"甘肃", u"兰州", u"9.7926"},
    {u"青海", u"西宁", u"9.7911"},     {u"宁夏", u"银川", u"9.7961"},     {u"新疆", u"乌鲁木齐", u"9.8015"},
    {u"新疆", u"吐鲁番", u"9.8024"},   {u"新疆", u"哈密", u"9.8006"},     {u"西藏", u"拉萨", u"9.7799"},
    {u"四川", u"成都", u"9.7913"},     {u"云南", u"昆明", u"9.7936"},     {u"贵州", u"贵阳", u"9.7868"},
    {u"广西", u"南宁", u"9.7877"},     {u"广西", u"柳州", u"9.7985"},     {u"河南", u"郑州", u"9.7966"},
    {u"河南", u"洛阳", u"9.7961"},     {u"河南", u"开封", u"9.7966"},     {u"湖北", u"武汉", u"9.7936"},
    {u"湖北", u"汉口", u"9.7936"},     {u"湖北", u"宜昌", u"9.7933"},     {u"湖南", u"长沙", u"9.7915"},
    {u"湖南", u"衡阳", u"9.7907"},     {u"广东", u"广州", u"9.7883"},     {u"广东", u"惠阳", u"9.7882"},
    {u"海南", u"海口", u"9.7863"},     {u"江西", u"南昌", u"9.7920"},     {u"江西", u"九江", u"9.7928"},
    {u"福建", u"福州", u"9.7891"},     {u"浙江", u"杭州", u"9.7936"},     {u"江苏", u"南京", u"9.7949"},
    {u"江苏", u"浦口", u"9.7951"},     {u"江苏", u"徐州", u"9.7967"},     {u"安徽", u"合肥", u"9.7947"},
    {u"安徽", u"蚌埠", u"9.7954"},     {u"安徽", u"安庆", u"9.7936"},     {u"安徽", u"芜湖", u"9.7944"},
    {u"山东", u"济南", u"9.7988"},     {u"山东", u"青岛", u"9.7985"},     {u"山东", u"德州", u"9.7995"},
    {u"黑龙江", u"漠河", u"9.8121"},   {u"内蒙", u"呼和浩特", u"9.8066"}, {u"湖南", u"岳阳", u"9.7929"},
    {u"浙江", u"温州", u"9.7919"},     {u"湖南", u"株洲", u"9.7916"},     {u"四川", u"绵阳", u"9.7913"},
    {u"广东", u"深圳", u"9.7887"},     {u"广西", u"湛江", u"9.7868"},     {u"台湾", u"台北", u"9.7900"},
}};

QStringList gravityProvinces()
{
    QStringList provinces;
    for (const GravityPlace& place : GravityTable) {
        const QString province = place.province.toString();
        // Since a province can return further down, comparing with the previous row would not be
        // enough. The result keeps the order of first appearance.
        if (!provinces.contains(province))
            provinces << province;
    }
    return provinces;
}

QStringList gravityCitiesOf(QStringView province)
{
    QStringList cities;
    for (const GravityPlace& place : GravityTable) {
        if (place.province == province)
            cities << place.city.toString();
    }
    return cities;
}

ProvinceProposal proposeForProvince(QStringView chosen)
{
    ProvinceProposal proposal;
    for (const GravityPlace& place : GravityTable) {
        // The row's name has to end with the chosen text, so 江 matches both 黑龙江 and 浙江. An empty
        // text matches every row.
        if (!place.province.endsWith(chosen, Qt::CaseSensitive))
            continue;
        proposal.cities << place.city.toString();
        // The value belongs to the first city listed: 福建 proposes 9.7887, that of 厦门, and 福州 does
        // not replace it.
        if (proposal.cities.size() == 1)
            proposal.g = place.g.toString();
    }
    return proposal;
}

std::optional<QString> proposeForCity(QStringView chosen)
{
    std::optional<QString> g;
    for (const GravityPlace& place : GravityTable) {
        // The loop runs on after a match, so the last one wins, unlike for a province: 州 ends many
        // names and gives 9.7919, from 温州.
        if (place.city.endsWith(chosen, Qt::CaseSensitive))
            g = place.g.toString();
    }
    return g;
}

namespace {

// "9.7887" as 9788700: the table's texts carry four decimals.
std::int64_t millionthsOf(QStringView g)
{
    const qsizetype point = g.indexOf(u'.');
    // For "9.7887" the point is at 1, so the digits 97887 are filled with zeros to 7 places. Whole
    // numbers can then be compared without rounding.
    const QString digits =
        (g.left(point).toString() + g.mid(point + 1).toString()).leftJustified(point + 6, QLatin1Char('0'));
    return digits.toLongLong();
}

} // namespace

std::optional<GravityPlace> gravityPlaceOf(std::int64_t millionths, QStringView preferredCity)
{
    std::optional<GravityPlace> first;
    for (const GravityPlace& place : GravityTable) {
        if (millionthsOf(place.g) != millionths)
            continue;
        // Several places can share a value: 9788700 fits 厦门 and 深圳. The preferred city is returned
        // as soon as it matches; otherwise the first match, 厦门, is the answer.
        if (place.city == preferredCity)
            return place;
        if (!first)
            first = place;
    }
    // Empty when no row has exactly this value: 9788701 finds nothing, as the nearest place is not
    // sought.
    return first;
}
