// The scale's nodes on the server: the NodeSets of DI, Machinery, PackML and Scales loaded as
// compiled, one WeighingModuleType instance "KivBox" in the Machines folder with the optional
// members it fills (the methods, the identification, the properties of its CurrentWeight),
// its weighing ranges, and what the module tells beyond OPC 40200 in a namespace of its own
// (urn:veyratool:kivbox: the report as received, the AD serial number, the certification
// version). Instance nodes have string NodeIds along their browse path
// ("KivBox.CurrentWeight.WeightStable"), the same on every start, for a SCADA's tags.
#pragma once

#include "ScaleServer.h"
#include "WeightSample.h"

#include <open62541/server.h>

#include <memory>

class ScaleAddressSpace {
  public:
    inline static const char* const kNamespace = "urn:veyratool:kivbox";

    // The lifecycle that instantiates the chosen optional members and names the nodes.
    [[nodiscard]] static UA_GlobalNodeLifecycle lifecycle();
    // Null, with `error` set, when a NodeSet does not load or the instance cannot be made.
    [[nodiscard]] static std::unique_ptr<ScaleAddressSpace>
    build(UA_Server* server, const ScaleIdentity& identity, QString& error);
    ~ScaleAddressSpace();

    void onMethod(ScaleMethodHandler handler) { m_handler = std::move(handler); }
    // What a session of the user points at (its context; null for an anonymous one), and the
    // user's name.
    void setLoggedIn(const void* loggedIn, const QString& user)
    {
        m_loggedIn = loggedIn;
        m_user = user;
    }

    void setSettings(const ScaleSettings& settings);
    void show(qint64 timeMs, const WeightSample& sample);
    void lineLost(qint64 timeMs);

    struct Nodes; // the NodeIds of what is written

  private:
    ScaleAddressSpace(UA_Server* server, std::unique_ptr<Nodes> nodes);
    static UA_StatusCode callMethod(UA_Server* server, const UA_NodeId* sessionId, void* sessionContext,
                                    const UA_NodeId* methodId, void* methodContext, const UA_NodeId* objectId,
                                    void* objectContext, size_t inputSize, const UA_Variant* input,
                                    size_t outputSize, UA_Variant* output);
    [[nodiscard]] UA_StatusCode call(const UA_NodeId& sessionId, const void* sessionContext,
                                     const UA_NodeId& methodId, size_t inputSize, const UA_Variant* input);
    void resolve();
    [[nodiscard]] bool hookMethods(QString& error);
    void writeUnit(int unit, qint64 timeMs);
    void writeRanges();
    void writeRange(std::size_t index, double lowKg, const WeighingRange& range);
    [[nodiscard]] std::optional<double> gramsOf(const UA_Variant* input) const;

    UA_Server* m_server;
    std::unique_ptr<Nodes> m_nodes;
    ScaleMethodHandler m_handler;
    const void* m_loggedIn = nullptr;
    QString m_user;
    ScaleSettings m_settings;
    std::optional<int> m_unit; // of the last report
    std::size_t m_rangeNodes = 0;
};
