// An OPC UA client that no one here wrote (node-opcua) against `veyractl serve --opcua`: the
// end-to-end test (tst_e2e_opcua) and the benchmark (bench_opcua) run it, one action a run,
// and read the JSON line it prints on standard output.
//
//   node scale-client.js ACTION URL [--pki DIR] [--none] [--user NAME --password-file FILE]
//                        [--seconds S] [--publishing MS] [--method NAME --tare VALUE --unit-id N]
//
//   browse     the scale's address space below the Machines folder: browse names, NodeIds,
//              node classes, values where a variable has one
//   read       the CurrentWeight and its properties, with their status codes
//   subscribe  CurrentWeight and ReportText with a sampling interval of 0 and a queue for a
//              burst, for S seconds: every notification's value, status and source time, and
//              the latency from kivsim's stamp in ReportText to its arrival here
//   call       --method METHOD (SetZero, SetTare, ClearTare, SetPresetTare; this one with
//              --tare VALUE and --unit-id N or --unit TEXT for its EngineeringUnits)
//   endpoints  the server's endpoints
//
// Without --none the client connects SignAndEncrypt with Basic256Sha256, its own certificate
// in --pki DIR (made on the first run), trusting the server certificates in DIR/trusted/certs.
// The answer is one JSON line after "RESULT "; it never throws past main: a failure is
// {"ok": false, "error": ...}, exit 1.
"use strict";

const path = require("path");
const fs = require("fs");
const {
    OPCUAClient,
    MessageSecurityMode,
    SecurityPolicy,
    AttributeIds,
    NodeClass,
    TimestampsToReturn,
    ClientSubscription,
    ClientMonitoredItem,
    DataChangeTrigger,
    DataChangeFilter,
    DeadbandType,
    DataType,
    Variant,
    UserTokenType,
} = require("node-opcua-client");
const { OPCUACertificateManager } = require("node-opcua-certificate-manager");
const { EUInformation } = require("node-opcua-types");

function option(name, fallback) {
    const at = process.argv.indexOf("--" + name);
    return at >= 0 && at + 1 < process.argv.length ? process.argv[at + 1] : fallback;
}
const flag = (name) => process.argv.includes("--" + name);

const action = process.argv[2];
const endpointUrl = process.argv[3];
const pki = option("pki", path.join(process.cwd(), "client-pki"));
const insecure = flag("none");

// The answer on a line of its own, after a mark: node-opcua writes its own notes to standard output.
function print(object) {
    process.stdout.write("\nRESULT " + JSON.stringify(object) + "\n");
}

function statusName(statusCode) {
    return statusCode ? statusCode.name : "Good";
}

async function connect() {
    const certificateManager = new OPCUACertificateManager({ rootFolder: pki, automaticallyAcceptUnknownCertificate: false });
    await certificateManager.initialize();
    const client = OPCUAClient.create({
        applicationName: "veyra-opcua-test",
        applicationUri: "urn:veyra-opcua-test:client",
        clientCertificateManager: certificateManager,
        securityMode: insecure ? MessageSecurityMode.None : MessageSecurityMode.SignAndEncrypt,
        securityPolicy: insecure ? SecurityPolicy.None : SecurityPolicy.Basic256Sha256,
        endpointMustExist: false,
        connectionStrategy: { maxRetry: 0, initialDelay: 100, maxDelay: 200 },
        requestedSessionTimeout: 60000,
    });
    await client.connect(endpointUrl);
    const user = option("user");
    let identity = { type: UserTokenType.Anonymous };
    if (user) {
        const password = fs.readFileSync(option("password-file"), "utf8").split("\n")[0];
        identity = { type: UserTokenType.UserName, userName: user, password };
    }
    const session = await client.createSession(identity);
    return { client, session };
}

async function close({ client, session }) {
    await session.close();
    await client.disconnect();
}

async function namespaceIndexOf(session, uri) {
    const array = await session.readNamespaceArray();
    return array.indexOf(uri);
}

async function scaleNode(session) {
    const own = await namespaceIndexOf(session, "urn:veyratool:kivbox");
    return `ns=${own};s=KivBox`;
}

function valueText(dataValue) {
    const value = dataValue.value.value;
    if (value === null || value === undefined) return null;
    if (typeof value === "object" && typeof value.toJSON === "function") return value.toJSON();
    if (typeof value === "bigint") return value.toString();
    if (Array.isArray(value) && value.length > 4) return `[${value.length} items]`;
    return value;
}

// The tree below `nodeId`, depth first, each node once.
async function browseTree(session, nodeId, depth, seen) {
    const result = await session.browse({ nodeId, referenceTypeId: "HierarchicalReferences", includeSubtypes: true, browseDirection: 0, resultMask: 63 });
    const children = [];
    for (const reference of result.references || []) {
        const id = reference.nodeId.toString();
        const child = { browseName: reference.browseName.toString(), nodeId: id, nodeClass: NodeClass[reference.nodeClass] };
        if (reference.nodeClass === NodeClass.Variable) {
            const dataValue = await session.read({ nodeId: id, attributeId: AttributeIds.Value });
            child.value = valueText(dataValue);
            child.status = statusName(dataValue.statusCode);
        }
        if (!seen.has(id) && depth > 0 && reference.nodeClass !== NodeClass.Method) {
            seen.add(id);
            const below = await browseTree(session, id, depth - 1, seen);
            if (below.length) child.children = below;
        }
        children.push(child);
    }
    return children;
}

async function browse(connection) {
    const { session } = connection;
    const machinery = await namespaceIndexOf(session, "http://opcfoundation.org/UA/Machinery/");
    const scales = await namespaceIndexOf(session, "http://opcfoundation.org/UA/Scales");
    const machines = await session.browse({ nodeId: `ns=${machinery};i=1001`, referenceTypeId: "HierarchicalReferences", includeSubtypes: true, browseDirection: 0, resultMask: 63 });
    const tree = await browseTree(session, await scaleNode(session), 4, new Set());
    const type = await session.browse({ nodeId: await scaleNode(session), referenceTypeId: "HasTypeDefinition", browseDirection: 0, resultMask: 63 });
    return {
        machines: machines.references.map((r) => r.browseName.toString()),
        typeDefinition: type.references.map((r) => `${r.browseName.toString()} (${r.nodeId.toString()})`)[0],
        scalesNamespace: scales,
        tree,
    };
}

const weightProperties = ["WeightStable", "CenterOfZero", "Overload", "Underload", "TareMode", "HighResolutionValue",
    "LegalForTrade", "Gross", "Net", "Tare", "EngineeringUnits", "EURange"];

async function read(connection) {
    const { session } = connection;
    const scale = await scaleNode(session);
    const [ns, s] = scale.split(";s=");
    const ids = [`${scale}.CurrentWeight`, ...weightProperties.map((name) => `${scale}.CurrentWeight.${name}`),
        `${scale}.ReportText`, `${scale}.SerialNumber`, `${scale}.Identification.SerialNumber`,
        `${scale}.Identification.ADSerialNumber`, `${scale}.Identification.CertificationVersion`,
        `${scale}.SoftwareRevision`, `${scale}.Model`, `${scale}.Manufacturer`,
        `${scale}.WeighingRange1.Range`, `${scale}.WeighingRange1.ActualScaleInterval`,
        `${scale}.WeighingRange1.VerificationScaleInterval`];
    const values = await session.read(ids.map((nodeId) => ({ nodeId, attributeId: AttributeIds.Value })));
    const out = {};
    ids.forEach((id, i) => {
        out[id.slice(ns.length + 3 + s.length + 1) || "KivBox"] = { value: valueText(values[i]), status: statusName(values[i].statusCode) };
    });
    return out;
}

async function subscribe(connection) {
    const { session } = connection;
    const seconds = Number(option("seconds", "10"));
    const scale = await scaleNode(session);
    const subscription = ClientSubscription.create(session, {
        requestedPublishingInterval: Number(option("publishing", "50")),
        requestedLifetimeCount: 1000,
        requestedMaxKeepAliveCount: 20,
        maxNotificationsPerPublish: 0,
        publishingEnabled: true,
        priority: 10,
    });
    const every = new DataChangeFilter({ trigger: DataChangeTrigger.StatusValueTimestamp, deadbandType: DeadbandType.None });
    const parameters = { samplingInterval: 0, discardOldest: false, queueSize: 1000, filter: every };
    const texts = [];
    const weights = [];
    const latencies = [];
    const weightItem = ClientMonitoredItem.create(subscription, { nodeId: `${scale}.CurrentWeight`, attributeId: AttributeIds.Value }, parameters, TimestampsToReturn.Both);
    const textItem = ClientMonitoredItem.create(subscription, { nodeId: `${scale}.ReportText`, attributeId: AttributeIds.Value }, parameters, TimestampsToReturn.Both);
    weightItem.on("changed", (dataValue) => weights.push({ status: statusName(dataValue.statusCode), time: dataValue.sourceTimestamp && dataValue.sourceTimestamp.getTime() }));
    textItem.on("changed", (dataValue) => {
        const arrived = process.hrtime.bigint();
        const text = dataValue.value.value;
        texts.push({ text, status: statusName(dataValue.statusCode) });
        // kivsim --report-stamp: the last field, microseconds of CLOCK_MONOTONIC, which
        // process.hrtime reads too.
        const fields = typeof text === "string" ? text.split(",") : [];
        const stamp = fields.length >= 9 ? BigInt(fields[fields.length - 1]) : null;
        if (stamp !== null && dataValue.statusCode.isGood()) latencies.push(Number(arrived / 1000n - stamp));
    });
    await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
    await subscription.terminate();
    const counters = texts.filter((t) => t.status === "Good" && typeof t.text === "string")
        .map((t) => t.text.split(",")).filter((f) => f.length >= 8).map((f) => Number(f[7]));
    return { seconds, weights: weights.length, texts: texts.length, statuses: [...new Set(weights.map((w) => w.status))],
        counters, latencies, samplingInterval: weightItem.monitoringParameters ? weightItem.monitoringParameters.samplingInterval : null,
        timeline: texts.map((t) => t.status) };
}

async function call(connection) {
    const { session } = connection;
    const method = option("method");
    const scale = await scaleNode(session);
    const scales = await namespaceIndexOf(session, "http://opcfoundation.org/UA/Scales");
    const members = await session.browse({ nodeId: scale, referenceTypeId: "HasComponent", browseDirection: 0, resultMask: 63 });
    const found = (members.references || []).find((r) => r.browseName.name === method && r.browseName.namespaceIndex === scales);
    if (!found) throw new Error(`no method ${method}`);
    const methodId = found.nodeId.toString();
    // SetPresetTare: --tare VALUE [--unit-id N --unit TEXT] (no unit: the scale's own).
    const inputArguments = [];
    if (option("tare") !== undefined) {
        inputArguments.push(new Variant({ dataType: DataType.Double, value: Number(option("tare")) }));
        const unit = new EUInformation({ namespaceUri: "http://www.opcfoundation.org/UA/units/un/cefact",
            unitId: Number(option("unit-id", "0")), displayName: { text: option("unit", "") } });
        inputArguments.push(new Variant({ dataType: DataType.ExtensionObject, value: unit }));
    }
    const result = await session.call({ objectId: scale, methodId, inputArguments });
    return { method, methodId, status: statusName(result.statusCode) };
}

async function endpoints() {
    const client = OPCUAClient.create({ endpointMustExist: false, connectionStrategy: { maxRetry: 0 } });
    await client.connect(endpointUrl);
    const list = await client.getEndpoints();
    await client.disconnect();
    return list.map((e) => ({ securityPolicy: e.securityPolicyUri.split("#")[1], securityMode: MessageSecurityMode[e.securityMode],
        userTokens: (e.userIdentityTokens || []).map((t) => UserTokenType[t.tokenType]) }));
}

async function main() {
    try {
        if (action === "endpoints") {
            print({ ok: true, action, endpoints: await endpoints() });
            return 0;
        }
        const connection = await connect();
        try {
            const actions = { browse, read, subscribe, call };
            if (!actions[action]) throw new Error(`unknown action ${action}`);
            print({ ok: true, action, result: await actions[action](connection) });
        } finally {
            await close(connection);
        }
        return 0;
    } catch (error) {
        print({ ok: false, action, error: String(error && error.message ? error.message : error) });
        return 1;
    }
}

main().then((code) => process.exit(code));
