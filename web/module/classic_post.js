
  const api = {
    MirelbokError,
    MirelbokStatus,
    ready: null,
  };
  api.ready = createMirelbokCore().then((core) => {
    Object.assign(api, makeMirelbok(core));
    return api;
  });
  // Under CommonJS the core's loader has just exported its own factory; the face replaces it.
  if (typeof module === 'object' && module && 'exports' in module) module.exports = api;
  root.Mirelbok = api;
})(typeof globalThis !== 'undefined' ? globalThis : this);
