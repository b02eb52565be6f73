// Seasonal effects for the launcher page. The page calls window.Festive.apply(season) once the
// season feed is in; the effects themselves come later, so for now it leaves the "festive"
// container empty.
(function () {
  'use strict';
  window.Festive = {
    apply: function () {},
    clear: function () {}
  };
})();
