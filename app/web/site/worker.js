// Runs the converter beside the page, so that the page stays responsive
// and shows the log while a book is made. worker.js?threads=1 loads the
// threaded module, which only a cross-origin isolated page can start.
"use strict";

const threaded = new URL(self.location.href).searchParams.get("threads") === "1";
const script = threaded ? "zandora-mt.js" : "zandora-st.js";
importScripts(script);

const kBookDir = "/book";
const kPictureDir = "/pictures";

let bookPath = "";
let madeFiles = [];  // what the run in progress reported put in place

const ready = createZandora({
  // The module's own threads load the script by this name.
  mainScriptUrlOrBlob: script,
  onLogLine: (line) => postMessage({ type: "log", line }),
  onProgress: (done, total, volume) => postMessage({ type: "progress", done, total, volume }),
  onMadeFile: (path) => madeFiles.push(path),
  print: (text) => postMessage({ type: "log", line: text }),
  printErr: (text) => console.warn(text),
}).then((module) => {
  postMessage({ type: "ready", threaded: module._zandora_threaded() === 1,
                version: module.ccall("zandora_version", "string", [], []) });
  return module;
}, (error) => {
  postMessage({ type: "unloaded", reason: String(error && error.message || error) });
  throw error;
});

function emptyFolder(FS, folder) {
  if (!FS.analyzePath(folder).exists) {
    FS.mkdirTree(folder);
    return;
  }
  for (const name of FS.readdir(folder)) {
    if (name !== "." && name !== "..") FS.unlink(`${folder}/${name}`);
  }
}

// Only the last part of a name a browser gives: it must not leave the folder.
function plainName(name) {
  const last = name.split(/[\\/]/).pop();
  return last === "" || last === "." || last === ".." ? "book" : last;
}

async function takeBook(module, file, encoding) {
  const FS = module.FS;
  emptyFolder(FS, kBookDir);
  bookPath = "";
  const bytes = new Uint8Array(await file.arrayBuffer());
  bookPath = `${kBookDir}/${plainName(file.name)}`;
  FS.writeFile(bookPath, bytes, { canOwn: true });
  return module.ccall("zandora_proposed_name", "string", ["string", "string"], [bookPath, encoding]);
}

async function convert(module, message) {
  const FS = module.FS;
  emptyFolder(FS, kPictureDir);
  for (const picture of message.pictures) {
    FS.writeFile(`${kPictureDir}/${plainName(picture.name)}`, new Uint8Array(await picture.arrayBuffer()));
  }
  madeFiles = [];
  const status = module.ccall(
    "zandora_convert", "number",
    ["string", "string", "string", "string", "number", "number"],
    [bookPath, message.name, message.pictures.length ? kPictureDir : "", message.encoding,
     message.reflow, message.maxJarSize]);
  // The files of this run's volumes, as the run reported them, in the order
  // of their names.
  const files = [];
  for (const path of [...madeFiles].sort()) {
    files.push({ name: plainName(path), bytes: FS.readFile(path) });
  }
  madeFiles = [];
  postMessage({ type: "done", status, files }, files.map((f) => f.bytes.buffer));
}

self.onmessage = async (event) => {
  const module = await ready;
  const message = event.data;
  try {
    if (message.type === "book") {
      const name = await takeBook(module, message.file, message.encoding);
      postMessage({ type: "book", name, id: message.id });
    } else if (message.type === "convert") {
      await convert(module, message);
    }
  } catch (error) {
    postMessage({ type: "failed", what: message.type, reason: String(error && error.message || error) });
  }
};
