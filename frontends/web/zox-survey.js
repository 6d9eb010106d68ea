// The page's survey of the show, in a Web Worker: an instance of the show of its own runs
// the whole show once, unseen and silent, for the table of scenes and the timeline's
// thumbnails, while the page loads, waits for its first click or plays. The page's own
// machine is never held for it.
//
// In:  { wasm: WebAssembly.Module, files: [[name, Uint8Array]], every: frames }
// Out: { type: 'thumb', number, ms, width, height, data }   as each thumbnail is made
//      { type: 'done', table: { scenes, length_ms, status } } at the end
//      { type: 'failed', error }
'use strict';

self.onmessage = async (e) => {
  const { wasm, files, every } = e.data;
  try {
    importScripts('zox.js');
    let zox = null;
    zox = await createZox({
      instantiateWasm(imports, done) {
        WebAssembly.instantiate(wasm, imports).then((instance) => done(instance, wasm));
        return {};
      },
      zoxYield: () => Promise.resolve(),
      zoxConsole: () => {},
      zoxThumbnail(ptr, width, height, number, ms) {
        const data = zox.HEAPU8.slice(ptr, ptr + width * height * 4);
        self.postMessage({ type: 'thumb', number, ms, width, height, data }, [data.buffer]);
      },
    });
    zox.FS.mkdir('/data');
    for (const [name, bytes] of files) zox.FS.writeFile(`/data/${name}`, bytes);
    await zox.ccall('zox_survey', 'number', ['number'], [every], { async: true });
    const table = JSON.parse(zox.UTF8ToString(zox._zox_scenes()));
    self.postMessage({ type: 'done', table });
  } catch (error) {
    self.postMessage({ type: 'failed', error: String(error && error.stack || error) });
  }
  self.close();
};
