#pragma once

// The look both looks benchmarks time: the bake benchmark through the
// workers, the render benchmark pass by pass on one thread.

namespace tv::bench {

// Exposure, contrast, highlights and shadows (so local tone runs), vibrance
// and saturation, a three-point curve and HSL on two colours.
inline constexpr const char *kBakeLookXmp = R"(<x:xmpmeta xmlns:x="adobe:ns:meta/">
 <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <rdf:Description rdf:about="" xmlns:crs="http://ns.adobe.com/camera-raw-settings/1.0/"
   crs:Exposure2012="+0.35" crs:Contrast2012="+18" crs:Highlights2012="-45" crs:Shadows2012="+35"
   crs:Vibrance="+20" crs:Saturation="-8" crs:HueAdjustmentOrange="-6" crs:SaturationAdjustmentOrange="+10"
   crs:HueAdjustmentBlue="+8" crs:LuminanceAdjustmentBlue="-12">
   <crs:ToneCurvePV2012>
    <rdf:Seq>
     <rdf:li>0, 0</rdf:li>
     <rdf:li>128, 140</rdf:li>
     <rdf:li>255, 255</rdf:li>
    </rdf:Seq>
   </crs:ToneCurvePV2012>
  </rdf:Description>
 </rdf:RDF>
</x:xmpmeta>)";

} // namespace tv::bench
