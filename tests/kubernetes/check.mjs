// Checks the Kubernetes manifests offline, and turns their containers into podman runs.
//   node check.mjs validate DIR VERSION
//       every manifest under DIR against the Kubernetes API schema (kubernetes-models), with
//       no field the schema does not know, plus the rules our manifests keep (below); every
//       YAML file reached from DIR/kustomization.yaml; images tagged VERSION. Exit 1 on a fault.
//   node check.mjs podman FILE OUTDIR [--volume NAME=HOSTDIR]... [--env NAME=VALUE]...
//                         [--add-host NAME:IP]...
//       for each container of FILE's pod template, init containers first, writes
//       OUTDIR/<n>-<name>.args: the `podman run` arguments (NUL-separated) that run it as the
//       kubelet would, with each volume at HOSTDIR and the env values given in place of the
//       manifest's, and each NAME:IP as the cluster's DNS would answer.
//   node check.mjs config-key FILE KEY
//       prints KEY of the config.yaml held by the ConfigMap in FILE.
// Manifests are read as YAML 1.1, as Kubernetes reads them (0440 is octal).
import fs from "node:fs";
import path from "node:path";
import YAML from "yaml";

const imageUser = 10001;
const kustomizationKeys = new Set(["apiVersion", "kind", "namespace", "resources", "images"]);

function readDocuments(file) {
  const docs = YAML.parseAllDocuments(fs.readFileSync(file, "utf8"), { version: "1.1" });
  for (const doc of docs) {
    if (doc.errors.length > 0) throw new Error(`${file}: ${doc.errors[0].message}`);
  }
  return docs.map((doc) => doc.toJS()).filter((doc) => doc !== null);
}

// The model class of apiVersion/kind: core "v1" lives in kubernetes-models/v1, group/version
// in kubernetes-models/group/version.
async function modelOf(doc) {
  if (typeof doc.apiVersion !== "string" || typeof doc.kind !== "string") return null;
  try {
    const models = await import(`kubernetes-models/${doc.apiVersion}`);
    return models[doc.kind] ?? null;
  } catch {
    return null;
  }
}

function schemaErrors(Model, doc) {
  try {
    new Model(doc).validate();
    return [];
  } catch (e) {
    if (!Array.isArray(e.errors)) throw e;
    return e.errors;
  }
}

function pointer(keys) {
  return keys.map((k) => "/" + String(k).replace(/~/g, "~0").replace(/\//g, "~1")).join("");
}

function fieldName(keys) {
  return keys.map((k) => (typeof k === "number" ? `[${k}]` : `.${k}`)).join("").slice(1);
}

// The schemas let unknown fields through, so a misspelt one would pass unseen. A field is
// known when the schema checks it: replaced by a value no schema accepts, it must fail there.
function unknownFields(Model, doc) {
  const unknown = [];
  const isKnown = (keys) => {
    const copy = structuredClone(doc);
    let node = copy;
    for (const k of keys.slice(0, -1)) node = node[k];
    node[keys[keys.length - 1]] = Symbol("probe");
    const at = pointer(keys);
    return schemaErrors(Model, copy).some(
      (err) => err.instancePath === at || err.instancePath.startsWith(at + "/"),
    );
  };
  const walk = (node, keys) => {
    if (Array.isArray(node)) {
      node.forEach((item, i) => walk(item, [...keys, i]));
    } else if (node !== null && typeof node === "object") {
      for (const key of Object.keys(node)) {
        const here = [...keys, key];
        if (isKnown(here)) walk(node[key], here);
        else unknown.push(fieldName(here));
      }
    }
  };
  walk(doc, []);
  return unknown;
}

function podSpecOf(doc) {
  if (doc.kind === "CronJob") return doc.spec?.jobTemplate?.spec?.template?.spec;
  if (doc.kind === "Job") return doc.spec?.template?.spec;
  return undefined;
}

function containersOf(pod) {
  return [...(pod.initContainers ?? []), ...(pod.containers ?? [])];
}

// What every pod of ours keeps: the image's unprivileged user, nothing to escalate to, a
// read-only root, no capabilities, the default seccomp profile, no API token, every volume
// used, Secret files closed to others (the password file's rule), and the probe's config.yaml
// in its working directory with its password file on a Secret mount.
function policyFaults(doc, all, version) {
  const faults = [];
  const pod = podSpecOf(doc);
  if (doc.kind === "CronJob") {
    if (doc.spec?.concurrencyPolicy !== "Forbid") faults.push("concurrencyPolicy must be Forbid");
    if (!(doc.spec?.jobTemplate?.spec?.activeDeadlineSeconds > 0)) {
      faults.push("jobTemplate.spec.activeDeadlineSeconds must bound the run");
    }
  }
  if (pod === undefined) return faults;
  const sc = pod.securityContext ?? {};
  if (sc.runAsNonRoot !== true) faults.push("securityContext.runAsNonRoot must be true");
  for (const key of ["runAsUser", "runAsGroup", "fsGroup"]) {
    if (sc[key] !== imageUser) faults.push(`securityContext.${key} must be ${imageUser}, the image's user`);
  }
  if (sc.seccompProfile?.type !== "RuntimeDefault") faults.push("securityContext.seccompProfile.type must be RuntimeDefault");
  if (pod.automountServiceAccountToken !== false) faults.push("automountServiceAccountToken must be false");
  const volumes = new Map((pod.volumes ?? []).map((v) => [v.name, v]));
  const used = new Set();
  for (const c of containersOf(pod)) {
    const where = `container ${c.name}`;
    const csc = c.securityContext ?? {};
    if (csc.allowPrivilegeEscalation !== false) faults.push(`${where}: allowPrivilegeEscalation must be false`);
    if (csc.readOnlyRootFilesystem !== true) faults.push(`${where}: readOnlyRootFilesystem must be true`);
    if (!(csc.capabilities?.drop ?? []).includes("ALL")) faults.push(`${where}: capabilities must drop ALL`);
    if ((csc.capabilities?.add ?? []).length > 0) faults.push(`${where}: adds capabilities`);
    if (!/^localhost\/rowprobe(-push)?:/.test(c.image ?? "") || !c.image.endsWith(`:${version}`)) {
      faults.push(`${where}: image ${c.image} is not localhost/rowprobe[-push]:${version}`);
    }
    for (const m of c.volumeMounts ?? []) {
      const v = volumes.get(m.name);
      if (v === undefined) {
        faults.push(`${where}: mounts ${m.name}, which is no volume of the pod`);
        continue;
      }
      used.add(m.name);
      if (v.configMap && m.subPath === "config.yaml") {
        if (m.mountPath !== `${c.workingDir}/config.yaml`) {
          faults.push(`${where}: config.yaml at ${m.mountPath}, not in the working directory ${c.workingDir}`);
        }
        faults.push(...passwordFileFaults(where, v.configMap.name, c, volumes, all));
      }
    }
  }
  for (const [name, v] of volumes) {
    if (!used.has(name)) faults.push(`volume ${name} is mounted nowhere`);
    const mode = v.secret?.defaultMode ?? v.configMap?.defaultMode;
    if (v.secret && (mode === undefined || (mode & 0o007) !== 0)) {
      faults.push(`volume ${name}: Secret files must not be readable by others (defaultMode ${mode?.toString(8)})`);
    }
    if (v.configMap && !all.some((d) => d.kind === "ConfigMap" && d.metadata?.name === v.configMap.name)) {
      faults.push(`volume ${name}: no ConfigMap ${v.configMap.name} among the manifests`);
    }
    const claim = v.persistentVolumeClaim?.claimName;
    if (claim && !all.some((d) => d.kind === "PersistentVolumeClaim" && d.metadata?.name === claim)) {
      faults.push(`volume ${name}: no PersistentVolumeClaim ${claim} among the manifests`);
    }
  }
  return faults;
}

function probeConfig(configMap) {
  const text = configMap?.data?.["config.yaml"];
  if (typeof text !== "string") return null;
  return YAML.parse(text, { version: "1.1" });
}

function passwordFileFaults(where, configMapName, container, volumes, all) {
  const config = probeConfig(all.find((d) => d.kind === "ConfigMap" && d.metadata?.name === configMapName));
  if (config === null) return [`${where}: ConfigMap ${configMapName} holds no config.yaml`];
  if (config.password !== undefined) return [`${where}: config.yaml holds a password; use password_file`];
  const file = config.password_file;
  const onSecret = (container.volumeMounts ?? []).some(
    (m) => volumes.get(m.name)?.secret && typeof file === "string" && file.startsWith(`${m.mountPath}/`),
  );
  return onSecret ? [] : [`${where}: password_file ${file} is on no Secret mount`];
}

// Kustomizations: known keys only, every resource present; returns the files they reach.
function kustomizationFaults(file, doc, reached) {
  const faults = [];
  for (const key of Object.keys(doc)) {
    if (!kustomizationKeys.has(key)) faults.push(`unknown field ${key}`);
  }
  for (const res of doc.resources ?? []) {
    const target = path.join(path.dirname(file), res);
    const k = path.join(target, "kustomization.yaml");
    if (fs.existsSync(k)) reached.add(k);
    else if (fs.existsSync(target) && fs.statSync(target).isFile()) reached.add(target);
    else faults.push(`resource ${res} does not exist`);
  }
  return faults;
}

function yamlFiles(dir) {
  return fs
    .readdirSync(dir, { withFileTypes: true, recursive: true })
    .filter((e) => e.isFile() && /\.ya?ml$/.test(e.name))
    .map((e) => path.join(e.parentPath ?? e.path, e.name))
    .sort();
}

async function validate(dir, version) {
  const files = yamlFiles(dir);
  const docs = files.flatMap((file) => readDocuments(file).map((doc) => ({ file, doc })));
  const all = docs.map((d) => d.doc);
  const reached = new Set([path.join(dir, "kustomization.yaml")]);
  let faultCount = 0;
  for (const { file, doc } of docs) {
    const faults = [];
    if (doc.kind === "Kustomization") {
      faults.push(...kustomizationFaults(file, doc, reached));
    } else {
      const Model = await modelOf(doc);
      if (Model === null) {
        faults.push(`no schema for ${doc.apiVersion} ${doc.kind}`);
      } else {
        for (const err of schemaErrors(Model, doc)) faults.push(`${err.instancePath || "/"} ${err.message}`);
        for (const field of unknownFields(Model, doc)) faults.push(`unknown field ${field}`);
        faults.push(...policyFaults(doc, all, version));
      }
    }
    for (const f of faults) console.error(`${file}: ${doc.kind} ${doc.metadata?.name ?? ""}: ${f}`);
    faultCount += faults.length;
  }
  for (const file of files) {
    if (!reached.has(file)) {
      console.error(`${file}: not reached from ${path.join(dir, "kustomization.yaml")}`);
      faultCount++;
    }
  }
  if (faultCount > 0) {
    console.error(`kubernetes check: ${faultCount} fault(s)`);
    process.exit(1);
  }
  console.log(`kubernetes check: ${docs.length} manifests in ${files.length} files valid`);
}

// $(NAME) in command and args is the container's env value, as the kubelet expands it.
function expand(text, env) {
  return text.replace(/\$\(([A-Za-z_][A-Za-z0-9_]*)\)/g, (whole, name) => env.get(name) ?? whole);
}

// A Kubernetes quantity in binary units as podman writes it: 256Mi is 256m.
function podmanSize(quantity) {
  const m = /^([0-9]+)(Ki|Mi|Gi)$/.exec(quantity);
  if (m === null) throw new Error(`memory ${quantity}: only Ki, Mi and Gi are turned into podman's units`);
  return m[1] + m[2][0].toLowerCase();
}

function podmanRuns(file, outDir, options) {
  const doc = readDocuments(file).find((d) => podSpecOf(d) !== undefined);
  if (doc === undefined) throw new Error(`${file}: no pod template`);
  const pod = podSpecOf(doc);
  const sc = pod.securityContext ?? {};
  const volumes = new Map((pod.volumes ?? []).map((v) => [v.name, v]));
  const deadline = doc.spec?.jobTemplate?.spec?.activeDeadlineSeconds ?? doc.spec?.activeDeadlineSeconds;
  fs.mkdirSync(outDir, { recursive: true });
  containersOf(pod).forEach((c, i) => {
    const env = new Map((c.env ?? []).map((e) => [e.name, e.value]));
    // A value given replaces the manifest's; it adds no variable the container lacks.
    for (const [name, value] of options.env) if (env.has(name)) env.set(name, value);
    // Only images already here; the job's deadline and the memory limit bound each run.
    const args = ["run", "--rm", "--pull", "never", "--network", "host", "--user", `${sc.runAsUser}:${sc.runAsGroup}`];
    if (deadline !== undefined) args.push("--timeout", String(deadline));
    const memory = c.resources?.limits?.memory;
    if (memory !== undefined) args.push("--memory", podmanSize(memory));
    if (sc.fsGroup !== undefined) args.push("--group-add", String(sc.fsGroup));
    const csc = c.securityContext ?? {};
    // The kubelet puts no tmpfs anywhere; podman's --read-only would.
    if (csc.readOnlyRootFilesystem) args.push("--read-only", "--read-only-tmpfs=false");
    if (csc.allowPrivilegeEscalation === false) args.push("--security-opt", "no-new-privileges");
    for (const cap of csc.capabilities?.drop ?? []) args.push("--cap-drop", cap);
    if (c.workingDir) args.push("--workdir", c.workingDir);
    for (const m of c.volumeMounts ?? []) {
      const host = options.volumes.get(m.name);
      if (host === undefined) throw new Error(`${file}: no --volume for ${m.name}`);
      const readOnly = m.readOnly || volumes.get(m.name)?.persistentVolumeClaim?.readOnly;
      args.push("--volume", `${path.join(host, m.subPath ?? "")}:${m.mountPath}${readOnly ? ":ro" : ""}`);
    }
    for (const [name, value] of env) args.push("--env", `${name}=${value}`);
    for (const host of options.hosts) args.push("--add-host", host);
    const command = (c.command ?? []).map((a) => expand(a, env));
    if (command.length > 0) args.push("--entrypoint", command[0]);
    args.push(c.image, ...command.slice(1), ...(c.args ?? []).map((a) => expand(a, env)));
    fs.writeFileSync(path.join(outDir, `${i}-${c.name}.args`), args.join("\0") + "\0");
  });
}

function parseOptions(rest) {
  const options = { volumes: new Map(), env: new Map(), hosts: [] };
  for (let i = 0; i < rest.length; i += 2) {
    const [name, ...value] = (rest[i + 1] ?? "").split("=");
    if (rest[i] === "--volume") options.volumes.set(name, value.join("="));
    else if (rest[i] === "--env") options.env.set(name, value.join("="));
    else if (rest[i] === "--add-host") options.hosts.push(rest[i + 1]);
    else throw new Error(`unknown option ${rest[i]}`);
  }
  return options;
}

const [mode, ...rest] = process.argv.slice(2);
if (mode === "validate" && rest.length === 2) {
  await validate(rest[0], rest[1]);
} else if (mode === "podman" && rest.length >= 2) {
  podmanRuns(rest[0], rest[1], parseOptions(rest.slice(2)));
} else if (mode === "config-key" && rest.length === 2) {
  const config = probeConfig(readDocuments(rest[0]).find((d) => d.kind === "ConfigMap"));
  if (config?.[rest[1]] === undefined) throw new Error(`${rest[0]}: config.yaml has no ${rest[1]}`);
  console.log(config[rest[1]]);
} else {
  console.error(
    "usage: node check.mjs validate DIR VERSION | podman FILE OUTDIR [--volume N=DIR]... [--env N=V]... [--add-host N:IP]... | config-key FILE KEY",
  );
  process.exit(2);
}
