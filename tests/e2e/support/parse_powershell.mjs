// Parses a PowerShell script with tree-sitter's PowerShell grammar and lists what does not
// parse. Exit status 0 when the whole script parses.
//   node parse_powershell.mjs NODE_MODULES_DIR SCRIPT
// NODE_MODULES_DIR holds tree-sitter and tree-sitter-powershell from the npm registry.
import fs from 'fs';
import path from 'path';
import { pathToFileURL } from 'url';

const modules = process.argv[2];
const load = async (name, file) =>
  (await import(pathToFileURL(path.join(modules, name, file)).href)).default;
const Parser = await load('tree-sitter', 'index.js');
const PowerShell = await load('tree-sitter-powershell', 'bindings/node/index.js');

const parser = new Parser();
parser.setLanguage(PowerShell);
const text = fs.readFileSync(process.argv[3], 'utf8');
const tree = parser.parse(text);

function faults(node, out) {
  if (node.type === 'ERROR' || node.isMissing) out.push(node);
  for (const child of node.children) faults(child, out);
  return out;
}

const found = faults(tree.rootNode, []);
for (const f of found) {
  const where = `${f.startPosition.row + 1}:${f.startPosition.column + 1}`;
  console.log(`${f.isMissing ? 'missing' : 'error'} at ${where}: ${text.slice(f.startIndex, f.endIndex).slice(0, 60)}`);
}
console.log(found.length === 0 ? 'parsed' : `${found.length} faults`);
process.exit(found.length === 0 ? 0 : 1);
