// Runs the converter beside the page, so that the page stays responsive
// and shows the log while a book is made. worker.js?threads=1 loads the
// threaded module, which only a cross-origin isolated page can start.
//
// Messages are taken one at a time, in their order: a run never begins
// before the book chosen ahead of it is in memory. Only "cancel" goes past
// the queue, since the run it stops holds the queue.
"use strict";

const threaded = new URL(self.location.href).searchParams.get("threads") === "1";
const script = threaded ? "zandora-mt.js" : "zandora-st.js";
importScripts(script);

const kBookDir = "/book";
const kPictureDir = "/pictures";

let bookPath = "";
let run = null;  // the run in progress: {files, name, finish}

// The kinds WebEntry.cpp's ToWorker sends.
const kLine = 0, kProgress = 1, kMadeFile = 2, kName = 3, kDone = 4;

function onRunEvent(kind, text, a, b, c) {
  if (!run) return;
  switch (kind) {
    case kLine: postMessage({ type: "log", line: text }); break;
    case kProgress: postMessage({ type: "progress", done: a, total: b, volume: c }); break;
    case kMadeFile: run.files.push(text); break;
    case kName: run.name = text; break;
    case kDone: run.finish(c); break;
  }
}

const ready = createZandora({
  // The module's own threads load the script by this name.
  mainScriptUrlOrBlob: script,
  onRunEvent,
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

// The book is read from the user's file once, into the module's memory;
// the proposed name and the run both read that copy.
async function takeBook(module, file, encoding, reflow) {
  const FS = module.FS;
  emptyFolder(FS, kBookDir);
  bookPath = "";
  const bytes = new Uint8Array(await file.arrayBuffer());
  const path = `${kBookDir}/${plainName(file.name)}`;
  FS.writeFile(path, bytes, { canOwn: true });
  bookPath = path;
  return module.ccall("zandora_proposed_name", "string", ["string", "string", "number"], [bookPath, encoding, reflow]);
}

async function convert(module, message) {
  const FS = module.FS;
  emptyFolder(FS, kPictureDir);
  for (const picture of message.pictures) {
    FS.writeFile(`${kPictureDir}/${plainName(picture.name)}`, new Uint8Array(await picture.arrayBuffer()));
  }
  const finished = new Promise((resolve) => {
    run = { files: [], name: "", finish: resolve };
  });
  const started = module.ccall(
    "zandora_convert", "number",
    ["string", "string", "string", "string", "number", "number"],
    [bookPath, message.name, message.pictures.length ? kPictureDir : "", message.encoding,
     message.reflow, message.maxJarSize]);
  if (!started) run.finish(2);
  const status = await finished;
  // The files of this run's volumes, as the run reported them, in the order
  // of their names.
  const files = [];
  for (const path of [...run.files].sort()) {
    files.push({ name: plainName(path), bytes: FS.readFile(path) });
  }
  const name = run.name;
  run = null;
  postMessage({ type: "done", status, name, files }, files.map((f) => f.bytes.buffer));
}

async function take(message) {
  const module = await ready;
  try {
    if (message.type === "book") {
      const name = await takeBook(module, message.file, message.encoding, message.reflow);
      postMessage({ type: "book", name, id: message.id });
    } else if (message.type === "convert") {
      await convert(module, message);
    }
  } catch (error) {
    run = null;
    postMessage({ type: "failed", what: message.type, id: message.id,
                  reason: String(error && error.message || error) });
  }
}

let queue = Promise.resolve();
self.onmessage = (event) => {
  const message = event.data;
  if (message.type === "cancel") {
    ready.then((module) => module._zandora_cancel());
    return;
  }
  queue = queue.then(() => take(message));
};
