// The worker's side of the engine's imports (engine.cpp): each calls the
// function of the same name that worker.js sets on the module as `Module.web`.
mergeInto(LibraryManager.library, {
  web_read_block: function (offset, buf, len) {
    return Module['web'].readBlock(offset, buf, len);
  },
  web_member_batch: function (records, count, names, namesLen) {
    Module['web'].memberBatch(records, count, names, namesLen);
  },
  // A piece of a read: the read waits (Asyncify) until the page has taken
  // enough of the pieces before it, so that they never pile up there.
  web_data__deps: ['$Asyncify'],
  web_data: function (data, len) {
    return Asyncify.handleSleep(function (wakeUp) {
      Module['web'].data(data, len, wakeUp);
    });
  },
  web_progress: function (done, total) {
    Module['web'].progress(done, total);
  },
  web_oddity: function (json, len) {
    Module['web'].oddity(json, len);
  },
  web_pack_notice: function (json, len) {
    Module['web'].packNotice(json, len);
  },
});
