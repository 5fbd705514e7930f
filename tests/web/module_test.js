// The page's module in Node, without a browser: it imports nothing, and its frames are the
// native core's, index for index, for frames 1 to 400 of several seeds (the first card change
// comes at frame 135, the second at 315). Also, a picture written only where the module says it
// changed stays equal to the module's whole picture, as the page's canvas must.
//
//   node module_test.js PAGE HOST_FRAMES
//
// PAGE is the built mizuvane.html (the module is taken out of it, as the page takes it);
// HOST_FRAMES the web_host_frames tool. Ends with status 1 and a line on each fault.
"use strict";
const fs = require("fs");
const zlib = require("zlib");
const {execFileSync} = require("child_process");

const kWidth = 800, kHeight = 600, kPixels = kWidth * kHeight;
const kFrames = 400;
// Time-like seeds and those past 2^31, whose seeding takes another course in glibc.
const kSeeds = [1, 7, 1700000000, 2147483648, 4294967295];

const [page, hostFrames] = process.argv.slice(2);
let faults = 0;
function fault(message) {
  console.log("FAIL: " + message);
  ++faults;
}

const found = /const kModule = "([A-Za-z0-9+/=]*)";/.exec(fs.readFileSync(page, "latin1"));
if (found === null) {
  console.log(`FAIL: no module in ${page}`);
  process.exit(1);
}
const compiled = new WebAssembly.Module(zlib.inflateSync(Buffer.from(found[1], "base64")));
const imports = WebAssembly.Module.imports(compiled);
if (imports.length !== 0) {
  fault("the module imports " + imports.map((i) => `${i.module}.${i.name}`).join(", "));
}
const core = new WebAssembly.Instance(compiled, {}).exports;
core._initialize();

// Where two byte arrays of one length first differ; -1 when they are equal.
function firstDifference(a, b) {
  if (Buffer.compare(a, b) === 0) return -1;
  let i = 0;
  while (a[i] === b[i]) ++i;
  return i;
}

for (const seed of kSeeds) {
  const host = execFileSync(hostFrames, [String(seed), "1", String(kFrames)],
                            {maxBuffer: kPixels * kFrames + 1});
  if (!core.mizuvane_start(seed)) {
    fault(`seed ${seed}: the module did not start`);
    continue;
  }
  // What the page's canvas would hold: written only where the damage says.
  const canvas = new Uint8Array(kPixels * 4);
  let painted = 0;
  for (let n = 1; n <= kFrames; ++n) {
    const number = core.mizuvane_step();
    const frame = new Uint8Array(core.memory.buffer, core.mizuvane_frame(), kPixels);
    const expected = host.subarray((n - 1) * kPixels, n * kPixels);
    const at = firstDifference(frame, expected);
    if (number !== n || at >= 0) {
      fault(`seed ${seed}, frame ${n} (the module's ${number}): differs from the native core's` +
            (at >= 0 ? ` first at (${at % kWidth}, ${Math.floor(at / kWidth)}): ` +
                       `${frame[at]}, not ${expected[at]}` : ""));
      break;
    }
    // One, two or three frames a paint, as after a stall.
    if (n - painted < 1 + (n % 3) && n !== kFrames) continue;
    painted = n;
    const count = core.mizuvane_paint();
    const picture = new Uint8Array(core.memory.buffer, core.mizuvane_picture(), kPixels * 4);
    const rects = new Int32Array(core.memory.buffer, core.mizuvane_damage(), 4 * count);
    for (let r = 0; r < 4 * count; r += 4) {
      const [x, y, w, h] = rects.subarray(r, r + 4);
      for (let row = y; row < y + h; ++row) {
        const from = (row * kWidth + x) * 4;
        canvas.set(picture.subarray(from, from + w * 4), from);
      }
    }
    const wrong = firstDifference(canvas, picture);
    if (wrong >= 0) {
      const pixel = wrong >> 2;
      fault(`seed ${seed}, frame ${n}: the damage left (${pixel % kWidth}, ` +
            `${Math.floor(pixel / kWidth)}) out`);
      break;
    }
  }
}
if (faults === 0) console.log(`the module imports nothing; frames 1 to ${kFrames} of seeds ` +
                              `${kSeeds.join(", ")} are the native core's`);
process.exit(faults === 0 ? 0 : 1);
