// Joined to the module (--post-js). The module's in-memory files grow by
// an eighth at a time once past 1 MiB, and each growth copies the whole
// file: a .jar of 20 MiB written a MiB at a time was copied some 25 times
// over, while the run's writing thread waited. They grow by doubling
// instead, as they already do below 1 MiB; the copy left behind is garbage
// either way, and there is less of it.
MEMFS.expandFileStorage = function (node, newCapacity) {
  const oldCapacity = node.contents ? node.contents.length : 0;
  if (oldCapacity >= newCapacity) return;
  const oldContents = node.contents;
  node.contents = new Uint8Array(Math.max(newCapacity, oldCapacity * 2, 256));
  if (node.usedBytes > 0) node.contents.set(oldContents.subarray(0, node.usedBytes), 0);
};
