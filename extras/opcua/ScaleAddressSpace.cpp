/*
 * Shows one scale as a WeighingModuleType object in an open62541 server and passes clients' method
 * calls to a handler. build() loads the NodeSets, makes the object and fills in what stays fixed;
 * then show() writes each sample, lineLost() turns the live nodes bad, and setSettings() renews
 * the weighing ranges. Node ids are strings made from the path: nameChild() gives them out while
 * the type is copied and instanceId() makes them again later, so both must form them alike. The
 * callbacks of lifecycle() have to be in the server's configuration before build() runs.
 */
#include "ScaleAddressSpace.h"

#include "ScaleReading.h"
#include "ScaleUnits.h"
#include "UaValues.h"
#include "UnitNames.h"

#include "namespace_di_generated.h"
#include "namespace_machinery_generated.h"
#include "namespace_packml_generated.h"
#include "namespace_scales_generated.h"
#include "scales_nodeids.h"
#include "types_scales_generated.h"

#include <QDateTime>
#include <QStringList>

#include <cmath>
#include <limits>
#include <set>
#include <vector>

namespace {

const char* const kScalesUri = "http://opcfoundation.org/UA/Scales";
const char* const kDiUri = "http://opcfoundation.org/UA/DI/";
const char* const kMachineryUri = "http://opcfoundation.org/UA/Machinery/";
constexpr UA_UInt32 kMachinesFolder = 1001; // Machinery's folder of the machines of a server
const char* const kInstance = "KivBox";

// The optional members this scale fills, by browse name, wherever the types declare them below
// the instance: the methods, the identification with its model and software revision, and the
// properties of the CurrentWeight that a report tells.
const std::set<QString>& chosenMembers()
{
    // Matched by name alone at any depth, so "Model" brings in both KivBox.Model and
    // KivBox.Identification.Model. An optional member that is to be written has to be listed here,
    // or no node is made for it.
    static const std::set<QString> names{QStringLiteral("SetZero"),
                                         QStringLiteral("SetTare"),
                                         QStringLiteral("ClearTare"),
                                         QStringLiteral("SetPresetTare"),
                                         QStringLiteral("Identification"),
                                         QStringLiteral("Model"),
                                         QStringLiteral("SoftwareRevision"),
                                         QStringLiteral("CenterOfZero"),
                                         QStringLiteral("WeightStable"),
                                         QStringLiteral("HighResolutionValue"),
                                         QStringLiteral("LegalForTrade"),
                                         QStringLiteral("Gross"),
                                         QStringLiteral("Net"),
                                         QStringLiteral("Tare")};
    return names;
}

UA_UInt16 namespaceIndex(UA_Server* server, const char* uri)
{
    size_t index = 0;
    UA_Server_getNamespaceByName(server, UA_STRING(const_cast<char*>(uri)), &index);
    return UA_UInt16(index);
}

// Whether a node is one of the instance's (a string NodeId of the own namespace).
bool isInstanceNode(UA_Server* server, const UA_NodeId& node)
{
    return node.identifierType == UA_NODEIDTYPE_STRING &&
           node.namespaceIndex == namespaceIndex(server, ScaleAddressSpace::kNamespace);
}

QString browseNameOf(UA_Server* server, const UA_NodeId& node)
{
    UA_QualifiedName name;
    if (UA_Server_readBrowseName(server, node, &name) != UA_STATUSCODE_GOOD)
        return {};
    const QString text = qString(name.name);
    UA_QualifiedName_clear(&name);
    return text;
}

// open62541 asks this for each optional member while it copies a type into an object. `source` is
// the member's declaration in the type and `parent` the node just made, so the choice goes down
// level by level: first Identification below the instance, then Model below Identification.
// Objects outside the own namespace get no optional members.
UA_Boolean createChosenChild(UA_Server* server, const UA_NodeId*, void*, const UA_NodeId* source,
                             const UA_NodeId* parent, const UA_NodeId*)
{
    return isInstanceNode(server, *parent) && chosenMembers().count(browseNameOf(server, *source)) > 0;
}

// "KivBox.CurrentWeight" + "." + the browse name of the member copied.
UA_StatusCode nameChild(UA_Server* server, const UA_NodeId*, void*, const UA_NodeId* source,
                        const UA_NodeId* parent, const UA_NodeId*, UA_NodeId* target)
{
    if (!isInstanceNode(server, *parent))
        return UA_STATUSCODE_GOOD; // a number of its namespace, as open62541 gives it
    // Parents are named before their children, so the path grows with the depth: below
    // "KivBox.CurrentWeight" the declaration Gross becomes "KivBox.CurrentWeight.Gross".
    const QString id = qString(parent->identifier.string) + u'.' + browseNameOf(server, *source);
    *target = UA_NODEID_STRING_ALLOC(parent->namespaceIndex, id.toUtf8().constData());
    return UA_STATUSCODE_GOOD;
}

// Makes the id that nameChild() gave the member at `path`: "CurrentWeight.Net" becomes
// "KivBox.CurrentWeight.Net". The string is allocated, so the caller clears the id.
UA_NodeId instanceId(UA_UInt16 ns, const QString& path)
{
    return UA_NODEID_STRING_ALLOC(
        ns, (QStringLiteral("%1.%2").arg(QLatin1String(kInstance), path)).toUtf8().constData());
}

// Writes a value with its status and the time it stands for.
void write(UA_Server* server, const UA_NodeId& node, const UA_Variant& value, UA_StatusCode status,
           qint64 timeMs)
{
    UA_DataValue data;
    UA_DataValue_init(&data);
    // Borrowed from the caller, who still owns and clears it; the server stores a copy of its own.
    data.value = value;
    data.hasValue = true; // also an empty one: a status without a value
    data.status = status;
    data.hasStatus = status != UA_STATUSCODE_GOOD;
    data.sourceTimestamp = uaTime(timeMs);
    data.hasSourceTimestamp = true;
    UA_Server_writeDataValue(server, node, data);
}

// The variant only points at `value` and is not cleared: nothing is allocated, and `value`
// outlives the call. `type` has to describe T, since open62541 copies the memory by it.
template <typename T>
void writeScalar(UA_Server* server, const UA_NodeId& node, const T& value, const UA_DataType* type,
                 qint64 timeMs)
{
    UA_Variant variant;
    UA_Variant_setScalar(&variant, const_cast<T*>(&value), type);
    write(server, node, variant, UA_STATUSCODE_GOOD, timeMs);
}

// The value it holds, now with a bad status: what a client sees no longer stands. A node of a
// type that cannot be null (Boolean, Double) that never had a value gets `fallback`, since
// without one a read tells BadWaitingForInitialData whatever the status written.
void markBad(UA_Server* server, const UA_NodeId& node, UA_StatusCode status, qint64 timeMs,
             const UA_Variant* fallback = nullptr)
{
    UA_Variant value;
    UA_Variant_init(&value);
    // The read hands over a copy, hence the clearing at the end. Initialised first, the variant is
    // still empty if the read gives nothing, and then `fallback` is used.
    UA_Server_readValue(server, node, &value);
    write(server, node, UA_Variant_isEmpty(&value) && fallback ? *fallback : value, status, timeMs);
    UA_Variant_clear(&value);
}

// The fallback is taken by value so that the variant can point at the parameter, which lives until
// markBad() has returned.
template <typename T>
void markBadOr(UA_Server* server, const UA_NodeId& node, UA_StatusCode status, qint64 timeMs, T fallback,
               const UA_DataType* type)
{
    UA_Variant value;
    UA_Variant_setScalar(&value, &fallback, type);
    markBad(server, node, status, timeMs, &value);
}

// A flag that the report does not tell is marked bad, so a client can tell "not stable" from "not
// known"; the false passed along only fills a node without a value.
void writeFlag(UA_Server* server, const UA_NodeId& node, const std::optional<bool>& flag, qint64 timeMs)
{
    if (!flag) {
        markBadOr(server, node, UA_STATUSCODE_BADDATAUNAVAILABLE, timeMs, UA_Boolean(false),
                  &UA_TYPES[UA_TYPES_BOOLEAN]);
        return;
    }
    const UA_Boolean value = *flag;
    writeScalar(server, node, value, &UA_TYPES[UA_TYPES_BOOLEAN], timeMs);
}

// `unit` has to be a valid index into kScaleUnits; UnitGrams is read by the same index. The
// strings are allocated, so the caller clears the result.
UA_EUInformation euOf(int unit)
{
    const ScaleUnit& scaleUnit = kScaleUnits[std::size_t(unit)];
    UA_EUInformation eu;
    UA_EUInformation_init(&eu);
    eu.namespaceUri = UA_STRING_ALLOC(std::string(kUneceNamespace).c_str());
    eu.unitId = scaleUnit.unitId;
    eu.displayName = UA_LOCALIZEDTEXT_ALLOC("", std::string(scaleUnit.symbol).c_str());
    eu.description = UA_LOCALIZEDTEXT_ALLOC("en", std::string(scaleUnit.description).c_str());
    return eu;
}

UA_StatusCode loadNodeSets(UA_Server* server, QString& error)
{
    // The order is that of dependence: a NodeSet refers to types of those loaded before it, and
    // Scales builds on the others, so it comes last. The first failure ends the loading.
    const std::pair<const char*, UA_StatusCode (*)(UA_Server*)> nodeSets[] = {
        {"DI", &namespace_di_generated},
        {"Machinery", &namespace_machinery_generated},
        {"PackML", &namespace_packml_generated},
        {"Scales", &namespace_scales_generated}};
    for (const auto& [name, load] : nodeSets) {
        const UA_StatusCode status = load(server);
        if (status != UA_STATUSCODE_GOOD) {
            error = QStringLiteral("the %1 NodeSet does not load: %2")
                        .arg(QLatin1String(name), QLatin1String(UA_StatusCode_name(status)));
            return status;
        }
    }
    return UA_STATUSCODE_GOOD;
}

} // namespace

// Owns the ids of the nodes that are written or compared later. They hold allocated strings, freed
// by the destructor, so a new UA_NodeId has to be added to its list, and a plain copy of the
// struct would free them twice.
struct ScaleAddressSpace::Nodes {
    UA_UInt16 own = 0, scales = 0, di = 0;
    UA_NodeId instance = UA_NODEID_NULL;
    UA_NodeId weight, unit, euRange, highResolution, gross, net, tare;
    UA_NodeId stable, centerOfZero, overload, underload, tareMode, legalForTrade, reportText;
    UA_NodeId setZero, setTare, clearTare, setPresetTare;

    // What turns bad when the line goes away.
    [[nodiscard]] std::vector<const UA_NodeId*> live() const
    {
        // show() writes all of these each time, which is how they turn good again after
        // lineLost(). `unit` and `euRange` stay out: show() writes them only when the unit
        // changes, so once marked bad they would stay bad when the same unit came back.
        return {&weight,       &highResolution, &gross,     &net,      &tare,          &stable,
                &centerOfZero, &overload,       &underload, &tareMode, &legalForTrade, &reportText};
    }
    // Ids not set yet are null, and clearing a null id does nothing, so this also works when
    // build() gives up halfway.
    ~Nodes()
    {
        for (UA_NodeId* node : {&instance, &weight, &unit, &euRange, &highResolution, &gross, &net, &tare,
                                &stable, &centerOfZero, &overload, &underload, &tareMode, &legalForTrade,
                                &reportText, &setZero, &setTare, &clearTare, &setPresetTare})
            UA_NodeId_clear(node);
    }
};

// The callbacks hold for the whole server, not for this object alone, and run inside
// UA_Server_addObjectNode(); that is why each of them checks the parent with isInstanceNode().
UA_GlobalNodeLifecycle ScaleAddressSpace::lifecycle()
{
    UA_GlobalNodeLifecycle lifecycle{};
    lifecycle.createOptionalChild = &createChosenChild;
    lifecycle.generateChildNodeId = &nameChild;
    return lifecycle;
}

ScaleAddressSpace::ScaleAddressSpace(UA_Server* server, std::unique_ptr<Nodes> nodes)
    : m_server(server), m_nodes(std::move(nodes))
{
}

// Defined here because the unique_ptr has to see Nodes whole to delete it.
ScaleAddressSpace::~ScaleAddressSpace() = default;

namespace {

// One call to UA_Server_addObjectNode() makes the object with its mandatory members and those
// createChosenChild() accepts. `context` stays with the node and comes back to callMethod() as
// `objectContext`.
UA_StatusCode addInstance(UA_Server* server, const ScaleAddressSpace::Nodes& nodes,
                          const ScaleIdentity& identity, void* context)
{
    UA_ObjectAttributes attributes = UA_ObjectAttributes_default;
    const QString name = identity.moduleSn.isEmpty() ? QStringLiteral("Kiv box")
                                                     : QStringLiteral("Kiv box %1").arg(identity.moduleSn);
    attributes.displayName = uaText(name);
    attributes.description =
        uaText(QStringLiteral("The load-cell weighing module on this station's serial port"), "en");
    const UA_UInt16 machinery = namespaceIndex(server, kMachineryUri);
    const UA_StatusCode status = UA_Server_addObjectNode(
        server, nodes.instance, UA_NODEID_NUMERIC(machinery, kMachinesFolder),
        UA_NODEID_NUMERIC(0, UA_NS0ID_ORGANIZES), UA_QUALIFIEDNAME(nodes.own, const_cast<char*>(kInstance)),
        UA_NODEID_NUMERIC(nodes.scales, UA_SCALESID_WEIGHINGMODULETYPE), attributes, context, nullptr);
    UA_ObjectAttributes_clear(&attributes);
    return status;
}

// A variable of the own namespace below `parent`: a property, or a component.
UA_StatusCode addOwnVariable(UA_Server* server, UA_UInt16 ns, const UA_NodeId& parent, const QString& path,
                             const char* name, const char* description, bool property)
{
    UA_VariableAttributes attributes = UA_VariableAttributes_default;
    attributes.displayName = UA_LOCALIZEDTEXT_ALLOC("", name);
    attributes.description = UA_LOCALIZEDTEXT_ALLOC("en", description);
    // Declared as a String and left without a value, which writeIdentity() or show() fills in. The
    // read-only access level binds clients, not the server's own writes.
    attributes.dataType = UA_TYPES[UA_TYPES_STRING].typeId;
    attributes.valueRank = UA_VALUERANK_SCALAR;
    attributes.accessLevel = UA_ACCESSLEVELMASK_READ;
    UA_NodeId id = instanceId(ns, path);
    const UA_StatusCode status = UA_Server_addVariableNode(
        server, id, parent, UA_NODEID_NUMERIC(0, property ? UA_NS0ID_HASPROPERTY : UA_NS0ID_HASCOMPONENT),
        UA_QUALIFIEDNAME(ns, const_cast<char*>(name)),
        UA_NODEID_NUMERIC(0, property ? UA_NS0ID_PROPERTYTYPE : UA_NS0ID_BASEDATAVARIABLETYPE), attributes,
        nullptr, nullptr);
    UA_VariableAttributes_clear(&attributes);
    UA_NodeId_clear(&id);
    return status;
}

// `localized` has to match the node's data type, LocalizedText or String, or the server turns the
// write down. The variant gets a deep copy, so the text and the variant are each cleared.
void writeText(UA_Server* server, UA_UInt16 ns, const QString& path, const QString& text, bool localized)
{
    UA_NodeId id = instanceId(ns, path);
    UA_Variant value;
    if (localized) {
        UA_LocalizedText localizedText = uaText(text);
        UA_Variant_setScalarCopy(&value, &localizedText, &UA_TYPES[UA_TYPES_LOCALIZEDTEXT]);
        UA_LocalizedText_clear(&localizedText);
    } else {
        UA_String string = uaString(text);
        UA_Variant_setScalarCopy(&value, &string, &UA_TYPES[UA_TYPES_STRING]);
        UA_String_clear(&string);
    }
    UA_Server_writeValue(server, id, value);
    UA_Variant_clear(&value);
    UA_NodeId_clear(&id);
}

// The model as the firmware version names it ("KIV-M2" of "KIV-M2 FW 2.3.7").
QString modelOf(const QString& firmware)
{
    // Empty parts are skipped, so spaces in front do not count; a version that is empty or all
    // spaces gives "Kiv box".
    const QString first = firmware.section(u' ', 0, 0, QString::SectionSkipEmpty);
    return first.isEmpty() ? QStringLiteral("Kiv box") : first;
}

void writeIdentity(UA_Server* server, UA_UInt16 ns, const ScaleIdentity& identity)
{
    const QString model = modelOf(identity.firmware);
    // These four are written twice, once on the object itself and once in its Identification:
    // KivBox.SerialNumber and KivBox.Identification.SerialNumber, for example.
    for (const QString& prefix : {QString(), QStringLiteral("Identification.")}) {
        writeText(server, ns, prefix + QStringLiteral("Manufacturer"), identity.maker, true);
        writeText(server, ns, prefix + QStringLiteral("Model"), model, true);
        writeText(server, ns, prefix + QStringLiteral("SerialNumber"), identity.moduleSn, false);
        writeText(server, ns, prefix + QStringLiteral("SoftwareRevision"), identity.firmware, false);
    }
    writeText(server, ns, QStringLiteral("DeviceClass"), QStringLiteral("Weighing module"), false);
    writeText(server, ns, QStringLiteral("HardwareRevision"), QString(), false); // the module does not tell
    // With the firmware "KIV-M2 FW 2.3.7" and the serial number 1234 this is
    // "urn:kivbox:KIV-M2:1234".
    writeText(server, ns, QStringLiteral("Identification.ProductInstanceUri"),
              QStringLiteral("urn:kivbox:%1:%2").arg(model, identity.moduleSn), false);
    writeText(server, ns, QStringLiteral("Identification.ADSerialNumber"), identity.adSn, false);
    writeText(server, ns, QStringLiteral("Identification.CertificationVersion"), identity.certVersion, false);
}

} // namespace

std::unique_ptr<ScaleAddressSpace> ScaleAddressSpace::build(UA_Server* server, const ScaleIdentity& identity,
                                                            QString& error)
{
    // Has to come first: the namespace indexes and the object type used below exist only once the
    // NodeSets are loaded.
    if (loadNodeSets(server, error) != UA_STATUSCODE_GOOD)
        return nullptr;
    // make_unique value-initialises the struct, which also zeroes the ids declared without an
    // initialiser; they are null until resolve() and hookMethods() set them.
    auto nodes = std::make_unique<Nodes>();
    nodes->own = UA_Server_addNamespace(server, kNamespace);
    nodes->scales = namespaceIndex(server, kScalesUri);
    nodes->di = namespaceIndex(server, kDiUri);
    nodes->instance = UA_NODEID_STRING_ALLOC(nodes->own, kInstance);
    // Made before the instance because its address becomes the instance's node context. The server
    // keeps that pointer, so the space has to live as long as methods can be called.
    std::unique_ptr<ScaleAddressSpace> space(new ScaleAddressSpace(server, std::move(nodes)));
    Nodes& n = *space->m_nodes;
    UA_StatusCode status = addInstance(server, n, identity, space.get());
    const QString identification = QStringLiteral("Identification.");
    if (status == UA_STATUSCODE_GOOD)
        status = addOwnVariable(server, n.own, n.instance, QStringLiteral("ReportText"), "ReportText",
                                "The module's last report as it came (module and Orvo reports)", false);
    // addInstance() has made this node already, as "Identification" is one of the chosen members;
    // the two properties are hung below it.
    UA_NodeId identificationNode = instanceId(n.own, QStringLiteral("Identification"));
    if (status == UA_STATUSCODE_GOOD)
        status = addOwnVariable(server, n.own, identificationNode,
                                identification + QStringLiteral("ADSerialNumber"), "ADSerialNumber",
                                "The serial number of the module's A/D converter", true);
    if (status == UA_STATUSCODE_GOOD)
        status = addOwnVariable(server, n.own, identificationNode,
                                identification + QStringLiteral("CertificationVersion"),
                                "CertificationVersion", "The module's certification version", true);
    UA_NodeId_clear(&identificationNode);
    if (status != UA_STATUSCODE_GOOD) {
        error = QStringLiteral("the scale's nodes cannot be made: %1")
                    .arg(QLatin1String(UA_StatusCode_name(status)));
        return nullptr;
    }
    space->resolve();
    writeIdentity(server, n.own, identity);
    if (!space->hookMethods(error))
        return nullptr;
    // Until the first show() the live nodes say that they wait for data.
    for (const UA_NodeId* node : n.live())
        write(server, *node, UA_Variant{}, UA_STATUSCODE_BADWAITINGFORINITIALDATA,
              QDateTime::currentMSecsSinceEpoch());
    return space;
}

// Makes the ids from their paths without asking the server, relying on the names nameChild() gave.
// Runs once, from build(), as the ids are overwritten without being cleared.
void ScaleAddressSpace::resolve()
{
    Nodes& n = *m_nodes;
    const std::pair<UA_NodeId*, const char*> paths[] = {
        {&n.weight, "CurrentWeight"},
        {&n.unit, "CurrentWeight.EngineeringUnits"},
        {&n.euRange, "CurrentWeight.EURange"},
        {&n.highResolution, "CurrentWeight.HighResolutionValue"},
        {&n.gross, "CurrentWeight.Gross"},
        {&n.net, "CurrentWeight.Net"},
        {&n.tare, "CurrentWeight.Tare"},
        {&n.stable, "CurrentWeight.WeightStable"},
        {&n.centerOfZero, "CurrentWeight.CenterOfZero"},
        {&n.overload, "CurrentWeight.Overload"},
        {&n.underload, "CurrentWeight.Underload"},
        {&n.tareMode, "CurrentWeight.TareMode"},
        {&n.legalForTrade, "CurrentWeight.LegalForTrade"},
        {&n.reportText, "ReportText"}};
    for (const auto& [node, path] : paths)
        *node = instanceId(n.own, QLatin1String(path));
}

// In open62541 an object refers to the method nodes of its type and gets no copies, so there is no
// "KivBox.SetZero" to name and each method is found by browsing from the instance. All of them get
// the same callback; call() tells them apart by the ids kept here.
bool ScaleAddressSpace::hookMethods(QString& error)
{
    Nodes& n = *m_nodes;
    const std::pair<UA_NodeId*, const char*> methods[] = {{&n.setZero, "SetZero"},
                                                          {&n.setTare, "SetTare"},
                                                          {&n.clearTare, "ClearTare"},
                                                          {&n.setPresetTare, "SetPresetTare"}};
    for (const auto& [node, name] : methods) {
        const UA_QualifiedName browseName = UA_QUALIFIEDNAME(n.scales, const_cast<char*>(name));
        UA_BrowsePathResult found =
            UA_Server_browseSimplifiedBrowsePath(m_server, n.instance, 1, &browseName);
        const bool ok = found.statusCode == UA_STATUSCODE_GOOD && found.targetsSize > 0;
        if (ok)
            UA_NodeId_copy(&found.targets[0].targetId.nodeId, node);
        // This frees the target ids too, so the one needed was copied out before.
        UA_BrowsePathResult_clear(&found);
        if (!ok || UA_Server_setMethodNodeCallback(m_server, *node, &ScaleAddressSpace::callMethod) !=
                       UA_STATUSCODE_GOOD) {
            error = QStringLiteral("the scale has no method %1").arg(QLatin1String(name));
            return false;
        }
    }
    return true;
}

// open62541 takes a plain function, so this static one finds its way back to the space through the
// node context set in addInstance(). An object without a context is refused.
UA_StatusCode ScaleAddressSpace::callMethod(UA_Server*, const UA_NodeId* sessionId, void* sessionContext,
                                            const UA_NodeId* methodId, void*, const UA_NodeId*,
                                            void* objectContext, size_t inputSize, const UA_Variant* input,
                                            size_t, UA_Variant*)
{
    auto* space = static_cast<ScaleAddressSpace*>(objectContext);
    if (!space)
        return UA_STATUSCODE_BADINTERNALERROR;
    return space->call(*sessionId, sessionContext, *methodId, inputSize, input);
}

// Turns the preset tare's two arguments, a value and its unit, into grams: 1.5 in kilograms gives
// 1.5 * 1000 = 1500. The casts rely on call() having tested count and types. Nothing comes back
// for an unknown unit, or for one left out before a sample has told the scale's own.
std::optional<double> ScaleAddressSpace::gramsOf(const UA_Variant* input) const
{
    const double value = *static_cast<const UA_Double*>(input[0].data);
    const auto* eu = static_cast<const UA_EUInformation*>(input[1].data);
    const QByteArray symbol = qString(eu->displayName.text).toUtf8();
    std::optional<int> unit =
        scaleUnitOf(eu->unitId, std::string_view(symbol.constData(), std::size_t(symbol.size())));
    // An EUInformation that names no unit at all means the scale's own.
    if (!unit && eu->unitId <= 0 && symbol.isEmpty())
        unit = m_unit;
    if (!unit)
        return std::nullopt;
    return value * UnitGrams[std::size_t(*unit)];
}

UA_StatusCode ScaleAddressSpace::call(const UA_NodeId& sessionId, const void* sessionContext,
                                      const UA_NodeId& methodId, size_t inputSize, const UA_Variant* input)
{
    // Only a session whose context is m_loggedIn may call. A missing context is refused
    // separately, since it would otherwise equal an m_loggedIn that is null too.
    if (!sessionContext || sessionContext != m_loggedIn)
        return UA_STATUSCODE_BADUSERACCESSDENIED;
    const Nodes& n = *m_nodes;
    // Starts as SetZero, so the last branch below only has to make sure that the id really is that
    // of SetZero.
    ScaleMethodCall call{ScaleMethod::SetZero, 0, m_user, QString()};
    if (UA_NodeId_equal(&methodId, &n.setTare))
        call.method = ScaleMethod::SetTare;
    else if (UA_NodeId_equal(&methodId, &n.clearTare))
        call.method = ScaleMethod::ClearTare;
    else if (UA_NodeId_equal(&methodId, &n.setPresetTare))
        call.method = ScaleMethod::SetPresetTare;
    else if (!UA_NodeId_equal(&methodId, &n.setZero))
        return UA_STATUSCODE_BADMETHODINVALID;
    if (call.method == ScaleMethod::SetPresetTare) {
        if (inputSize != 2 || !UA_Variant_hasScalarType(&input[0], &UA_TYPES[UA_TYPES_DOUBLE]) ||
            !UA_Variant_hasScalarType(&input[1], &UA_TYPES[UA_TYPES_EUINFORMATION]))
            return UA_STATUSCODE_BADINVALIDARGUMENT;
        const std::optional<double> grams = gramsOf(input);
        // While no sample has told a unit the answer is a bad state; after that it is the unit
        // argument that did not fit.
        if (!grams)
            return m_unit ? UA_STATUSCODE_BADINVALIDARGUMENT : UA_STATUSCODE_BADINVALIDSTATE;
        // Grams have to fit the range of int: 3,000,000 kg would be 3,000,000,000 g, above
        // 2,147,483,647. NaN needs the finite test, because comparing it with the limit is false
        // and would let it through.
        if (!std::isfinite(*grams) || std::fabs(*grams) > double(std::numeric_limits<int>::max()))
            return UA_STATUSCODE_BADOUTOFRANGE;
        call.presetTareGrams = *grams;
    }
    UA_ApplicationDescription client;
    // open62541 gives a shallow copy of the session's attribute, so `client` is not cleared. If
    // the attribute cannot be read, the call goes on with an empty client name.
    if (UA_Server_getSessionAttribute_scalar(
            m_server, &sessionId, UA_QUALIFIEDNAME(0, const_cast<char*>("clientDescription")),
            &UA_TYPES[UA_TYPES_APPLICATIONDESCRIPTION], &client) == UA_STATUSCODE_GOOD)
        call.client = qString(client.applicationUri);
    return m_handler ? UA_StatusCode(m_handler(call)) : UA_STATUSCODE_BADNOTIMPLEMENTED;
}

// EURange is told in the unit shown, so unit and range are written together, both when a sample
// brings another unit and when the settings change.
void ScaleAddressSpace::writeUnit(int unit, qint64 timeMs)
{
    UA_EUInformation eu = euOf(unit);
    writeScalar(m_server, m_nodes->unit, eu, &UA_TYPES[UA_TYPES_EUINFORMATION], timeMs);
    UA_EUInformation_clear(&eu);
    if (m_settings.ranges.empty()) {
        markBad(m_server, m_nodes->euRange, UA_STATUSCODE_BADDATAUNAVAILABLE, timeMs);
        return;
    }
    // The ranges go from the lowest up, so the last one holds the scale's maximum. For 15 kg shown
    // in grams this is 15 * 1000 / 1 = 15000, in kilograms 15 * 1000 / 1000 = 15.
    const double maxInUnit = m_settings.ranges.back().maxKg * 1000.0 / UnitGrams[std::size_t(unit)];
    const UA_Range range{0.0, maxInUnit};
    writeScalar(m_server, m_nodes->euRange, range, &UA_TYPES[UA_TYPES_RANGE], timeMs);
}

// Writes every live node: what the reading lacks is marked bad, not skipped, so no node keeps a
// good status from an earlier report.
void ScaleAddressSpace::show(qint64 timeMs, const WeightSample& sample)
{
    const ScaleReading reading = scaleReadingOf(sample);
    const Nodes& n = *m_nodes;
    // A sample without a unit leaves the known one in place. A new unit is written before the
    // weights, so that they are not read against the old one.
    if (reading.unit && reading.unit != m_unit) {
        m_unit = reading.unit;
        writeUnit(*m_unit, timeMs);
    }
    const auto writeWeight = [&](const UA_NodeId& node, const std::optional<ScaleWeight>& weight) {
        if (!weight) {
            markBad(m_server, node, UA_STATUSCODE_BADDATAUNAVAILABLE, timeMs);
            return;
        }
        const UA_WeightType value{weight->gross, weight->net, weight->tare};
        writeScalar(m_server, node, value, &UA_TYPES_SCALES[UA_TYPES_SCALES_WEIGHTTYPE], timeMs);
    };
    writeWeight(n.weight, reading.weight);
    writeWeight(n.highResolution, reading.highResolution);
    // Gross, net and tare are also told one by one as Doubles, taken from the same weight as the
    // structure, so they turn good and bad together.
    const std::pair<const UA_NodeId*, std::optional<double>> parts[] = {
        {&n.gross, reading.weight ? std::optional(reading.weight->gross) : std::nullopt},
        {&n.net, reading.weight ? std::optional(reading.weight->net) : std::nullopt},
        {&n.tare, reading.weight ? std::optional(reading.weight->tare) : std::nullopt}};
    for (const auto& [node, part] : parts) {
        if (part)
            writeScalar(m_server, *node, UA_Double(*part), &UA_TYPES[UA_TYPES_DOUBLE], timeMs);
        else
            markBadOr(m_server, *node, UA_STATUSCODE_BADDATAUNAVAILABLE, timeMs, UA_Double(0),
                      &UA_TYPES[UA_TYPES_DOUBLE]);
    }
    writeFlag(m_server, n.stable, reading.stable, timeMs);
    writeFlag(m_server, n.centerOfZero, reading.centerOfZero, timeMs);
    writeFlag(m_server, n.overload, reading.overload, timeMs);
    writeFlag(m_server, n.underload, reading.underload, timeMs);
    // This is a setting and not part of the report, so a change made by setSettings() is seen with
    // the next sample.
    writeFlag(m_server, n.legalForTrade, m_settings.legalForTrade, timeMs);
    if (reading.tareMode)
        writeScalar(m_server, n.tareMode, UA_TareMode(*reading.tareMode),
                    &UA_TYPES_SCALES[UA_TYPES_SCALES_TAREMODE], timeMs);
    else
        markBadOr(m_server, n.tareMode, UA_STATUSCODE_BADDATAUNAVAILABLE, timeMs, UA_TAREMODE_NONE_0,
                  &UA_TYPES_SCALES[UA_TYPES_SCALES_TAREMODE]);
    UA_String text = uaString(sample.text);
    writeScalar(m_server, n.reportText, text, &UA_TYPES[UA_TYPES_STRING], timeMs);
    UA_String_clear(&text);
}

// m_unit is kept, and so are the unit and EURange nodes, which still hold if the scale comes back
// with the same unit.
void ScaleAddressSpace::lineLost(qint64 timeMs)
{
    for (const UA_NodeId* node : m_nodes->live())
        markBad(m_server, *node, UA_STATUSCODE_BADNOCOMMUNICATION, timeMs);
}

void ScaleAddressSpace::setSettings(const ScaleSettings& settings)
{
    // Stored first, since writeRanges() and writeUnit() read m_settings. EURange follows the
    // highest range and is written again; with no unit known yet it waits for the first sample
    // that has one.
    m_settings = settings;
    writeRanges();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (m_unit)
        writeUnit(*m_unit, now);
}

// `index` counts from 0, the names from 1. The members' ids come from nameChild(), as in
// "KivBox.WeighingRange1.ActualScaleInterval.EngineeringUnits". The figures are in kilograms,
// whatever unit the scale shows.
void ScaleAddressSpace::writeRange(std::size_t index, double lowKg, const WeighingRange& range)
{
    const UA_UInt16 ns = m_nodes->own;
    const QString name = QStringLiteral("WeighingRange%1").arg(index + 1);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    UA_EUInformation kg = euOf(0);
    // Both intervals get the range's one division.
    for (const char* interval : {"ActualScaleInterval", "VerificationScaleInterval"}) {
        UA_NodeId value = instanceId(ns, name + u'.' + QLatin1String(interval));
        UA_NodeId unit =
            instanceId(ns, name + u'.' + QLatin1String(interval) + QStringLiteral(".EngineeringUnits"));
        writeScalar(m_server, value, UA_Double(range.divisionKg), &UA_TYPES[UA_TYPES_DOUBLE], now);
        writeScalar(m_server, unit, kg, &UA_TYPES[UA_TYPES_EUINFORMATION], now);
        UA_NodeId_clear(&value);
        UA_NodeId_clear(&unit);
    }
    UA_NodeId rangeNode = instanceId(ns, name + QStringLiteral(".Range"));
    UA_NodeId rangeUnit = instanceId(ns, name + QStringLiteral(".Range.EngineeringUnits"));
    writeScalar(m_server, rangeNode, UA_Range{lowKg, range.maxKg}, &UA_TYPES[UA_TYPES_RANGE], now);
    writeScalar(m_server, rangeUnit, kg, &UA_TYPES[UA_TYPES_EUINFORMATION], now);
    UA_NodeId_clear(&rangeNode);
    UA_NodeId_clear(&rangeUnit);
    UA_EUInformation_clear(&kg);
}

// One WeighingRangeElementType object for each range, "WeighingRange1" the lowest; made anew
// when the module's ranges changed in number.
void ScaleAddressSpace::writeRanges()
{
    const std::vector<WeighingRange>& ranges = m_settings.ranges;
    const UA_UInt16 ns = m_nodes->own;
    // With the same number of ranges the objects stay and just get new values. The deletion goes
    // by m_rangeNodes, the objects that exist, because m_settings already holds the new ranges.
    if (ranges.size() != m_rangeNodes) {
        for (std::size_t i = 0; i < m_rangeNodes; ++i) {
            UA_NodeId old = instanceId(ns, QStringLiteral("WeighingRange%1").arg(i + 1));
            UA_Server_deleteNode(m_server, old, true);
            UA_NodeId_clear(&old);
        }
        m_rangeNodes = 0;
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            const QString name = QStringLiteral("WeighingRange%1").arg(i + 1);
            UA_ObjectAttributes attributes = UA_ObjectAttributes_default;
            attributes.displayName = uaText(name);
            UA_NodeId id = instanceId(ns, name);
            const QByteArray browseName = name.toUtf8();
            const UA_StatusCode status = UA_Server_addObjectNode(
                m_server, id, m_nodes->instance, UA_NODEID_NUMERIC(0, UA_NS0ID_HASCOMPONENT),
                UA_QUALIFIEDNAME(ns, const_cast<char*>(browseName.constData())),
                UA_NODEID_NUMERIC(m_nodes->scales, UA_SCALESID_WEIGHINGRANGEELEMENTTYPE), attributes, nullptr,
                nullptr);
            UA_ObjectAttributes_clear(&attributes);
            UA_NodeId_clear(&id);
            // A failure ends the loop, and m_rangeNodes counts only the objects made. So the
            // writing below stays within `ranges`, and the next setSettings() with as many ranges
            // tries again, as the numbers still differ.
            if (status != UA_STATUSCODE_GOOD)
                break;
            ++m_rangeNodes;
        }
    }
    // Each range starts where the one before it ends: with maxima of 6 and 15 kg the first is 0 to
    // 6 and the second 6 to 15.
    double low = 0;
    for (std::size_t i = 0; i < m_rangeNodes; ++i) {
        writeRange(i, low, ranges[i]);
        low = ranges[i].maxKg;
    }
}
