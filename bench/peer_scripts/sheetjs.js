// The SheetJS cfb package as a peer: list | cat | edit FILE [NEW_STREAM_SOURCE OLD NEW]
const fs = require("fs");
const CFB = require("cfb");

const [command, file, ...rest] = process.argv.slice(2);
const container = CFB.read(file, { type: "file" });
if (command === "list") {
  const lines = container.FullPaths.map((p, i) => `${container.FileIndex[i].type} ${container.FileIndex[i].size} ${p}`);
  process.stdout.write(lines.join("\n") + "\n");
} else if (command === "cat") {
  for (let i = 0; i < container.FileIndex.length; ++i) {
    const entry = container.FileIndex[i];
    if (entry.type === 2 && entry.content) process.stdout.write(Buffer.from(entry.content));
  }
} else if (command === "edit") {
  const [source, oldName, newName] = rest;
  CFB.utils.cfb_add(container, "/added", fs.readFileSync(source));
  const index = container.FullPaths.findIndex((p) => p.endsWith("/" + oldName));
  container.FileIndex[index].name = newName;
  container.FullPaths[index] = container.FullPaths[index].replace(/[^/]*$/, newName);
  CFB.writeFile(container, file);
} else {
  process.stderr.write("usage: sheetjs.js list|cat|edit FILE ...\n");
  process.exit(2);
}
